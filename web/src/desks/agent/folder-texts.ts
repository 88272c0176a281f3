import { defineTexts } from "../../i18n/locale";

export const folderTexts = defineTexts(
  {
    where: "Where the agent works",
    none: "No folder chosen yet.",
    chosen: (name: string) => `In ${name}`,
    ownChosen: "In this teammate's own folder",
    typePath: "Type a path instead",
    hideTypedPath: "Hide the path field",
  },
  {
    where: "Dónde trabaja el agente",
    none: "Todavía no has elegido carpeta.",
    chosen: (name: string) => `En ${name}`,
    ownChosen: "En la carpeta propia de este compañero",
    typePath: "Escribir una ruta",
    hideTypedPath: "Ocultar el campo de ruta",
  },
);
