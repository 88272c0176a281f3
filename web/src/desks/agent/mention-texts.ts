import { defineTexts } from "../../i18n/locale";

export const mentionTexts = defineTexts(
  {
    menu: "Files in the folder",
    loading: "Reading the folder's files…",
    noFolder: "Choose the folder first: then @ lists its files.",
    notHeld: "This folder is not yet allowed for agents, so its files are not listed. Start a run here and allow it; then @ lists them.",
    failed: "The folder's files could not be listed just now. Check that the folder is still there, then type @ again.",
    noMatch: (query: string) => `No file matches “${query}”.`,
    hint: "Type @ to mention a file of the folder.",
  },
  {
    menu: "Archivos de la carpeta",
    loading: "Leyendo los archivos de la carpeta…",
    noFolder: "Elige primero la carpeta: luego @ lista sus archivos.",
    notHeld: "Esta carpeta aún no está permitida para los agentes, así que sus archivos no se listan. Inicia una ejecución aquí y permítela; luego @ los lista.",
    failed: "Los archivos de la carpeta no se pudieron listar ahora. Comprueba que la carpeta sigue ahí y vuelve a escribir @.",
    noMatch: (query: string) => `Ningún archivo coincide con «${query}».`,
    hint: "Escribe @ para mencionar un archivo de la carpeta.",
  },
);
