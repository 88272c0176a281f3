import { defineTexts } from "../../i18n/locale";

export const sectionTexts = defineTexts(
  {
    index: "On this page",
    you: "You and privacy",
    workspaces: "Workspaces and recovery",
    models: "Models, keys and agents",
    tools: "Tools and WhatsApp",
    brain: "Brain, notes and vault",
    computer: "This computer",
  },
  {
    index: "En esta página",
    you: "Tú y tu privacidad",
    workspaces: "Espacios y recuperación",
    models: "Modelos, claves y agentes",
    tools: "Herramientas y WhatsApp",
    brain: "Cerebro, notas y bóveda",
    computer: "Este equipo",
  },
);
