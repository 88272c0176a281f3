import { defineTexts } from "../../i18n/locale";

export const accountsStripTexts = defineTexts(
  {
    title: "Your AI accounts",
    none: "No Claude or Codex account is linked on this computer yet. Link one on Connect and your agents can run on your own subscription.",
    unreadable: "Your linked accounts could not be read right now. Connect shows them and tries again.",
    manage: "Manage on Connect",
    planeNeedsSignIn: "Your sign-in to this workspace has ended, so its agents cannot use these accounts. Sign in again to use them here.",
    planeDenied: "This workspace does not run on subscription accounts: its agents use the workspace's own AI.",
    planePrivate: "Your private workspace has no sign-in of its own on this computer, so its agents do not run on these accounts. They work in your company workspaces.",
    signIn: "Sign in again",
    checking: "Checking…",
    programMissing: (program: string) => `${program} is not installed on this computer, so its accounts cannot run here.`,
  },
  {
    title: "Tus cuentas de IA",
    none: "Aún no hay ninguna cuenta de Claude o Codex vinculada en este equipo. Vincula una en Conectar y tus agentes podrán usar tu propia suscripción.",
    unreadable: "No se pudieron leer tus cuentas vinculadas ahora. Conectar las muestra y vuelve a intentarlo.",
    manage: "Gestionar en Conectar",
    planeNeedsSignIn: "Tu sesión en este espacio terminó, así que sus agentes no pueden usar estas cuentas. Vuelve a iniciar sesión para usarlas aquí.",
    planeDenied: "Este espacio no funciona con cuentas de suscripción: sus agentes usan la IA propia del espacio.",
    planePrivate: "Tu espacio privado no tiene un inicio de sesión propio en este equipo, así que sus agentes no usan estas cuentas. Funcionan en tus espacios de empresa.",
    signIn: "Volver a iniciar sesión",
    checking: "Comprobando…",
    programMissing: (program: string) => `${program} no está instalado en este equipo, así que sus cuentas no pueden funcionar aquí.`,
  },
);
