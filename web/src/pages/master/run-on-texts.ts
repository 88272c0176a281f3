import { defineTexts } from "../../i18n/locale";

export const runOnTexts = defineTexts(
  {
    title: "Run on",
    body: "The accounts and keys your agents' sessions run on, and where each may be used.",
    noWorkspace: "Sign in to a workspace to see the accounts and keys your sessions run on.",
    forWorkspace: (name: string) => `Keys of ${name}, the workspace you act for here.`,
    engineTitle: "Your own programs",
    accountsTitle: (program: string) => `${program} accounts`,
    accountsNone: (program: string) => `No ${program} account is linked on this computer.`,
    accountsFailed: (program: string) => `The ${program} accounts could not be read just now. Open Connect to look again.`,
    manage: "Link and order accounts in Connect",
    keysTitle: "AI keys",
  },
  {
    title: "Ejecutar con",
    body: "Las cuentas y claves con que se ejecutan las sesiones de tus agentes, y dónde puede usarse cada una.",
    noWorkspace: "Inicia sesión en un espacio para ver las cuentas y claves con que se ejecutan tus sesiones.",
    forWorkspace: (name: string) => `Claves de ${name}, el espacio por el que actúas aquí.`,
    engineTitle: "Tus propios programas",
    accountsTitle: (program: string) => `Cuentas de ${program}`,
    accountsNone: (program: string) => `No hay ninguna cuenta de ${program} vinculada en este equipo.`,
    accountsFailed: (program: string) => `No se pudieron leer las cuentas de ${program} ahora. Abre Conectar para volver a mirar.`,
    manage: "Vincula y ordena cuentas en Conectar",
    keysTitle: "Claves de IA",
  },
);
