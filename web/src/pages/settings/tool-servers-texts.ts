import { defineTexts } from "../../i18n/locale";

export const settingsToolServerTexts = defineTexts(
  {
    body: "The tool servers stored on this computer and whether each is running. Restart one after its program was updated, or remove it.",
    addOnConnect: "Add or import tool servers on the Connect page",
  },
  {
    body: "Los servidores de herramientas guardados en este equipo y si cada uno está en marcha. Reinicia uno cuando se haya actualizado su programa, o quítalo.",
    addOnConnect: "Añade o importa servidores de herramientas en la página Conectar",
  },
);
