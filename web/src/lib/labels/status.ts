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

// Why a team KPI has no value. A measured KPI without one, or a state this table does not know,
// reads as having no reading yet, never as its key.
const teamKpi = {
  en: { no_data: "No data yet", no_source: "No source connected", otherwise: "No reading yet" } as Record<string, string>,
  es: { no_data: "Aún sin datos", no_source: "Sin fuente conectada", otherwise: "Aún sin lectura" } as Record<string, string>,
};
const teamKpiWord = (table: Record<string, string>, status = "") => (Object.hasOwn(table, status) ? table[status] : table.otherwise);

export const statusTexts = defineTexts(
  {
    activity: (status: string) => activity.en[status] ?? humanise(status),
    kpi: (status: string) => kpi.en[status] ?? humanise(status),
    teamKpi: (status?: string) => teamKpiWord(teamKpi.en, status),
  },
  {
    activity: (status: string) => activity.es[status] ?? humanise(status),
    kpi: (status: string) => kpi.es[status] ?? humanise(status),
    teamKpi: (status?: string) => teamKpiWord(teamKpi.es, status),
  },
);

export function useStatusWords() {
  return useTexts(statusTexts);
}
