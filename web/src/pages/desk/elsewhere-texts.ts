import { defineTexts } from "../../i18n/locale";

export const elsewhereTexts = defineTexts(
  {
    title: (name: string) => `${name} works in your private workspace`,
    body: (name: string) =>
      `${name} reads your journal, your readings and your own notes, which live only in your private workspace, never in a company's. Switch to it to work with ${name}.`,
    switchTo: (workspace: string) => `Switch to ${workspace}`,
    switching: "Switching…",
    switchFailed: "The switch did not happen. Try again, or choose the workspace in the sidebar.",
    noPersonal: (name: string) => `Your private workspace is not turned on yet. Turn it on to work with ${name}: only you are in it.`,
    setUp: "Turn on your private workspace",
  },
  {
    title: (name: string) => `${name} trabaja en tu espacio privado`,
    body: (name: string) =>
      `${name} lee tu diario, tus registros y tus propias notas, que solo viven en tu espacio privado, nunca en el de una empresa. Cambia a él para trabajar con ${name}.`,
    switchTo: (workspace: string) => `Cambiar a ${workspace}`,
    switching: "Cambiando…",
    switchFailed: "No se pudo cambiar. Prueba otra vez o elige el espacio en la barra lateral.",
    noPersonal: (name: string) => `Tu espacio privado aún no está activado. Actívalo para trabajar con ${name}: solo estás tú.`,
    setUp: "Activa tu espacio privado",
  },
);
