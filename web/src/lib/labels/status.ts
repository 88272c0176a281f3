import { defineTexts, useTexts } from "../../i18n/locale";
import { humanise } from "./humanise";

// The runtime words an item's state for its own tile ("Done", "Reported") in English; the interface
// words the closed state itself, in the member's language.
const activity = {
  en: { succeeded: "Done", failed: "Failed", needs_action: "Needs you" } as Record<string, string>,
  es: { succeeded: "Hecho", failed: "Falló", needs_action: "Te necesita" } as Record<string, string>,
};
const kpi = {
  en: { on_track: "On track", at_risk: "At risk", off_track: "Off track", unknown: "Reported" } as Record<string, string>,
  es: { on_track: "En camino", at_risk: "En riesgo", off_track: "Desviado", unknown: "Registrado" } as Record<string, string>,
};

export const statusTexts = defineTexts(
  {
    activity: (status: string) => activity.en[status] ?? humanise(status),
    kpi: (status: string) => kpi.en[status] ?? humanise(status),
  },
  {
    activity: (status: string) => activity.es[status] ?? humanise(status),
    kpi: (status: string) => kpi.es[status] ?? humanise(status),
  },
);

export function useStatusWords() {
  return useTexts(statusTexts);
}
