import { defineTexts } from "../../i18n/locale";

export const agentsTexts = defineTexts(
  {
    title: "Agents",
    engineSwitch: "Run sessions on your own Claude Code and Codex",
    engineHint:
      "A session can then be carried out by the Claude Code or Codex program on this computer, signed in to your own subscription, instead of Velmoria's own agent. Off until you turn it on.",
    engineOn: "On. Sessions may use your own Claude Code and Codex.",
    engineOff: "Off. Sessions use Velmoria's own agent.",
    nextSession: "A change applies from the next session; one already running carries on as it started.",
    saving: "Saving…",
    notChanged: (reason: string) => `This was not changed: ${reason}`,
    noDataFolder: "This computer has no application data folder, so the setting cannot be kept.",
  },
  {
    title: "Agentes",
    engineSwitch: "Ejecutar las sesiones con tu propio Claude Code y Codex",
    engineHint:
      "Así una sesión puede hacerla el programa Claude Code o Codex de este equipo, con tu propia suscripción, en lugar del agente propio de Velmoria. Está desactivado hasta que lo actives.",
    engineOn: "Activado. Las sesiones pueden usar tu propio Claude Code y Codex.",
    engineOff: "Desactivado. Las sesiones usan el agente propio de Velmoria.",
    nextSession: "Un cambio se aplica desde la próxima sesión; la que ya está en marcha sigue como empezó.",
    saving: "Guardando…",
    notChanged: (reason: string) => `No se cambió: ${reason}`,
    noDataFolder: "Este equipo no tiene carpeta de datos de la aplicación, así que el ajuste no se puede guardar.",
  },
);
