import { defineTexts } from "../../i18n/locale";

export const whatsappSettingsTexts = defineTexts(
  {
    title: "WhatsApp",
    serversTitle: "Tools servers for teammates",
    server: (name: string, tools: number) =>
      `Tools server ${name}: ${tools === 1 ? "1 tool" : `${tools} tools`}. Grant teammates "mcp:${name}" to let their sessions use it.`,
    noServer: "No WhatsApp tools server here.",
  },
  {
    title: "WhatsApp",
    serversTitle: "Servidores de herramientas para compañeros",
    server: (name: string, tools: number) =>
      `Servidor de herramientas ${name}: ${tools === 1 ? "1 herramienta" : `${tools} herramientas`}. Concede "mcp:${name}" a tus compañeros para que sus sesiones lo usen.`,
    noServer: "Aquí no hay servidor de herramientas de WhatsApp.",
  },
);
