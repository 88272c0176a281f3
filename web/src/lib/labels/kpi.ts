import { defineTexts, useTexts } from "../../i18n/locale";
import { humanise } from "./humanise";

// A KPI's unit as it reads beside its value ("42,300 USD", "12 %"); a plain number has none.
const en: Record<string, string> = {
  number: "",
  percent: "%",
  usd: "USD",
  cop: "COP",
  eur: "EUR",
  days: "days",
  hours: "hours",
  leads: "leads",
};
const es: Record<string, string> = {
  number: "",
  percent: "%",
  usd: "USD",
  cop: "COP",
  eur: "EUR",
  days: "días",
  hours: "horas",
  leads: "contactos",
};

// An unknown unit reads as lower-case words, as a unit beside a number does.
function unitOf(table: Record<string, string>, unit: string | null | undefined): string {
  const key = (unit ?? "").trim().toLowerCase();
  if (!key) return "";
  return Object.hasOwn(table, key) ? table[key] : humanise(key).toLowerCase();
}

export const kpiUnitTexts = defineTexts({ unit: (unit: string | null) => unitOf(en, unit) }, { unit: (unit: string | null) => unitOf(es, unit) });

/** A unit beside a value; empty for a plain number. */
export function useKpiUnit(): (unit: string | null) => string {
  return useTexts(kpiUnitTexts).unit;
}
