import { defineTexts } from "../../i18n/locale";

export const whatsappSettingsTexts = defineTexts(
  {
    title: "WhatsApp",
    on: "WhatsApp is connected on this computer.",
    off: "WhatsApp is not connected. Connect it on the Connect page, in your personal workspace.",
    server: (name: string, tools: number) =>
      `Tools server ${name}: ${tools === 1 ? "1 tool" : `${tools} tools`}. Grant teammates "mcp:${name}" to let their sessions use it.`,
    noServer: "No WhatsApp tools server here.",
    toolsState: (kind: string) =>
      (({
        off: "Agent tools off",
        starting: "Agent tools starting",
        ready: "Agent tools ready",
        failed: "The agent tools could not start",
      }) as Record<string, string>)[kind] ?? kind,
  },
  {
    title: "WhatsApp",
    on: "WhatsApp está conectado en este equipo.",
    off: "WhatsApp no está conectado. Conéctalo en la página Conectar, en tu espacio personal.",
    server: (name: string, tools: number) =>
      `Servidor de herramientas ${name}: ${tools === 1 ? "1 herramienta" : `${tools} herramientas`}. Concede "mcp:${name}" a tus compañeros para que sus sesiones lo usen.`,
    noServer: "Aquí no hay servidor de herramientas de WhatsApp.",
    toolsState: (kind: string) =>
      (({
        off: "Herramientas de agentes apagadas",
        starting: "Herramientas de agentes arrancando",
        ready: "Herramientas de agentes listas",
        failed: "Las herramientas de agentes no pudieron arrancar",
      }) as Record<string, string>)[kind] ?? kind,
  },
);
