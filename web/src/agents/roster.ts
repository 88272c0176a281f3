import type { Language } from "../i18n/locale";
import type { DeskSlug } from "../routing/paths";
import type { ScopeType } from "../shell/scope-model";
import { deskTexts } from "./roster-texts";

// The fixed roster of desks and which workspaces show which.

export type DeskKind = "primary" | "cross-scope" | "company-only" | "personal-only";
export type Canvas =
  | "roadmap"
  | "chief-of-staff"
  | "operations"
  | "crm"
  | "marketing"
  | "finance"
  | "engineering"
  | "wayfen"
  | "journal"
  | "health"
  | "coaching"
  | "patterns"
  | "personal-pass"
  | "writing"
  | null;

export interface Desk {
  slug: DeskSlug;
  persona: string;
  kind: DeskKind;
  canvas: Canvas;
  worksInFolder?: boolean;
}

export const PRIMARY_DESK: DeskSlug = "orlu";

export const ROSTER: readonly Desk[] = [
  { slug: "orlu", persona: "Orlu", kind: "primary", canvas: "roadmap" },
  { slug: "chief-of-staff", persona: "Darvie", kind: "cross-scope", canvas: "chief-of-staff" },
  { slug: "research", persona: "Brevan", kind: "cross-scope", canvas: null },
  { slug: "brand", persona: "Omsily", kind: "cross-scope", canvas: null },
  { slug: "writing", persona: "Penwick", kind: "cross-scope", canvas: "writing" },
  { slug: "travel", persona: "Wayfen", kind: "cross-scope", canvas: "wayfen" },
  { slug: "finance", persona: "Fenwary", kind: "cross-scope", canvas: "finance" },
  { slug: "operations", persona: "Insmar", kind: "company-only", canvas: "operations" },
  { slug: "sales", persona: "Quorvel", kind: "company-only", canvas: "crm" },
  { slug: "marketing", persona: "Brisel", kind: "company-only", canvas: "marketing" },
  { slug: "legal", persona: "Ravolin", kind: "company-only", canvas: null },
  { slug: "engineering", persona: "Pelbrin", kind: "company-only", canvas: "engineering", worksInFolder: true },
  { slug: "social", persona: "Sudrel", kind: "company-only", canvas: null },
  { slug: "data", persona: "Vorra", kind: "company-only", canvas: null },
  { slug: "people", persona: "Keltarn", kind: "company-only", canvas: null },
  { slug: "support", persona: "Ulmarro", kind: "company-only", canvas: null },
  { slug: "daily-journal", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "journal" },
  { slug: "health", persona: "Lenthe", kind: "personal-only", canvas: "health" },
  { slug: "coaching", persona: "Orsavel", kind: "personal-only", canvas: "coaching" },
  { slug: "patterns", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "patterns" },
  { slug: "insights", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "personal-pass" },
  { slug: "rise", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "personal-pass" },
  { slug: "plan", persona: "TBD (folding into Darvie)", kind: "personal-only", canvas: "personal-pass" },
];

export function deskOf(slug: string): Desk | undefined {
  return ROSTER.find((d) => d.slug === slug);
}

type DeskTextKey = keyof (typeof deskTexts)["en"];

/** The desk's label ("Sales") in the member's language. */
export function deskLabel(desk: Desk, language: Language = "en"): string {
  return deskTexts[language][`${desk.slug}.label` as DeskTextKey];
}

/** The desk's one-line tagline in the member's language. */
export function deskTagline(desk: Desk, language: Language = "en"): string {
  return deskTexts[language][`${desk.slug}.tagline` as DeskTextKey];
}

/** The persona's name, or the desk's label while the persona is still to be decided. */
export function displayName(desk: Desk, language: Language = "en"): string {
  return desk.persona.startsWith("TBD") ? deskLabel(desk, language) : desk.persona;
}

export interface ScopeShape {
  type: ScopeType;
  purpose?: string;
}

/** The desks a workspace shows, the primary desk first. */
export function desksFor(scope: ScopeShape | null): Desk[] {
  const primary = ROSTER.filter((d) => d.kind === "primary");
  if (!scope) return primary;
  if (scope.type === "practice" && scope.purpose === "writing") {
    return [...primary, ...ROSTER.filter((d) => d.slug === "writing" || d.slug === "research" || d.slug === "brand")];
  }
  switch (scope.type) {
    case "company":
      return [
        ...primary,
        ...ROSTER.filter((d) => (d.kind === "cross-scope" && d.slug !== "writing") || d.kind === "company-only"),
      ];
    case "personal":
      return [...primary, ...ROSTER.filter((d) => d.kind === "cross-scope" || d.kind === "personal-only")];
    case "master":
      return [...primary, ...ROSTER.filter((d) => d.kind === "cross-scope")];
    default:
      return primary;
  }
}

/** The three cards a workspace starts with. */
export function startingCards(scope: ScopeShape | null): DeskSlug[] {
  if (scope?.type === "company") return ["operations", "sales", "marketing"];
  if (scope?.type === "personal") return ["coaching", "health", "chief-of-staff"];
  return [];
}
