import { defineTexts, useTexts } from "../../i18n/locale";
import { useFormatNumber } from "../format";

// A sync's own summary in words: the CRM projection's counters ("created": 12) and the object
// types the provider refused to the token ("tickets"). Keys this table does not know are summed
// or gathered under a neutral word rather than shown as they came.
const COUNTERS_EN: Record<string, string> = {
  created: "created",
  updated: "updated",
  unchanged: "unchanged",
  skipped_pack: "skipped (not in your pack)",
  skipped_no_referent: "skipped (linked record missing)",
  skipped_invalid: "skipped (unreadable)",
};
const COUNTERS_ES: Record<string, string> = {
  created: "creados",
  updated: "actualizados",
  unchanged: "sin cambios",
  skipped_pack: "omitidos (fuera de tu paquete)",
  skipped_no_referent: "omitidos (falta el registro enlazado)",
  skipped_invalid: "omitidos (ilegibles)",
};
const TYPES_EN: Record<string, string> = {
  contacts: "contacts",
  companies: "companies",
  deals: "deals",
  tickets: "tickets",
  notes: "notes",
  calls: "calls",
  emails: "emails",
  meetings: "meetings",
  tasks: "tasks",
  owners: "owners",
  products: "products",
  line_items: "line items",
  quotes: "quotes",
};
const TYPES_ES: Record<string, string> = {
  contacts: "contactos",
  companies: "empresas",
  deals: "negocios",
  tickets: "tickets de soporte",
  notes: "notas",
  calls: "llamadas",
  emails: "correos",
  meetings: "reuniones",
  tasks: "tareas",
  owners: "propietarios",
  products: "productos",
  line_items: "líneas de pedido",
  quotes: "presupuestos",
};

const known = (table: Record<string, string>, key: string) => (Object.hasOwn(table, key) ? table[key] : null);

export const syncSummaryTexts = defineTexts(
  {
    counter: (key: string) => known(COUNTERS_EN, key) ?? "other",
    objectType: (type: string) => known(TYPES_EN, type.trim().toLowerCase()) ?? "other record types",
  },
  {
    counter: (key: string) => known(COUNTERS_ES, key) ?? "otros",
    objectType: (type: string) => known(TYPES_ES, type.trim().toLowerCase()) ?? "otros tipos de registro",
  },
);

/** The summary's counters and refused types as lists of words in the member's language. */
export function useSyncSummaryWords() {
  const t = useTexts(syncSummaryTexts);
  const num = useFormatNumber();
  return {
    counts: (projection: Record<string, number>): string => {
      const sums = new Map<string, number>();
      for (const [key, n] of Object.entries(projection)) sums.set(t.counter(key), (sums.get(t.counter(key)) ?? 0) + n);
      return [...sums].map(([word, n]) => `${num(n)} ${word}`).join(", ");
    },
    gaps: (types: readonly string[]): string => [...new Set(types.map(t.objectType))].join(", "),
  };
}
