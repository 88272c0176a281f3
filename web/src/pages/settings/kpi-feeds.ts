import type { HomeKpiDirection, HomeKpiPeriod, HomeKpiUnit } from "../../generated/commands";
import { defineTexts } from "../../i18n/locale";

// The KPI feeds a Home card can be bound to. A card's id is the key the runtime's observation feed
// reports under, so the member picks a feed by its name and never types or reads the key itself.

export interface KpiFeed {
  key: string;
  unit: HomeKpiUnit;
  period: HomeKpiPeriod;
  direction: HomeKpiDirection;
}

export const KPI_FEEDS: readonly KpiFeed[] = [
  { key: "mrr", unit: "usd", period: "monthly", direction: "higher" },
  { key: "arr", unit: "usd", period: "current", direction: "higher" },
  { key: "churn", unit: "percent", period: "monthly", direction: "lower" },
  { key: "pipeline_value", unit: "usd", period: "current", direction: "higher" },
  { key: "win_rate", unit: "percent", period: "quarterly", direction: "higher" },
  { key: "new_customers", unit: "number", period: "monthly", direction: "higher" },
  { key: "nps", unit: "number", period: "quarterly", direction: "higher" },
  { key: "runway", unit: "days", period: "current", direction: "higher" },
];

export const kpiFeedTexts = defineTexts(
  {
    mrr: "Monthly recurring revenue",
    arr: "Annual recurring revenue",
    churn: "Customer churn",
    pipeline_value: "Open pipeline value",
    win_rate: "Deal win rate",
    new_customers: "New customers",
    nps: "Net promoter score",
    runway: "Cash runway",
    unlisted: "A feed set up outside this list",
  },
  {
    mrr: "Ingresos recurrentes mensuales",
    arr: "Ingresos recurrentes anuales",
    churn: "Abandono de clientes",
    pipeline_value: "Valor del embudo abierto",
    win_rate: "Tasa de cierre de tratos",
    new_customers: "Clientes nuevos",
    nps: "Índice de recomendación neta",
    runway: "Pista de caja",
    unlisted: "Una fuente configurada fuera de esta lista",
  },
);

type FeedTexts = (typeof kpiFeedTexts)["en"];

export function feedOf(key: string): KpiFeed | null {
  return KPI_FEEDS.find((f) => f.key === key) ?? null;
}

/** The name a feed is shown by; a key this list does not hold is named as such, never shown. */
export function feedLabel(key: string, t: FeedTexts): string {
  const feed = feedOf(key);
  return feed ? t[feed.key as Exclude<keyof FeedTexts, "unlisted">] : t.unlisted;
}

/** The first feed no card uses yet, or null when every one is taken. */
export function firstFreeFeed(used: readonly string[]): KpiFeed | null {
  return KPI_FEEDS.find((f) => !used.includes(f.key)) ?? null;
}
