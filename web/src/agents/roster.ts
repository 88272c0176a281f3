import type { DeskSlug } from "../routing/paths";
import type { ScopeType } from "../shell/scope-model";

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
  label: string;
  persona: string;
  kind: DeskKind;
  canvas: Canvas;
  worksInFolder?: boolean;
  tagline: string;
}

export const PRIMARY_DESK: DeskSlug = "orlu";

export const ROSTER: readonly Desk[] = [
  { slug: "orlu", label: "Product Experience", persona: "Orlu", kind: "primary", canvas: "roadmap", tagline: "The voice of Velmoria. Routes your request, introduces the team." },
  { slug: "chief-of-staff", label: "Chief of Staff", persona: "Darvie", kind: "cross-scope", canvas: "chief-of-staff", tagline: "Turns the week into to-dos, decisions and a note to the team." },
  { slug: "research", label: "Research", persona: "Brevan", kind: "cross-scope", canvas: null, tagline: "Finds the sources and says what they actually show." },
  { slug: "brand", label: "Brand", persona: "Omsily", kind: "cross-scope", canvas: null, tagline: "Keeps every word and image sounding like you." },
  { slug: "writing", label: "Writing", persona: "Penwick", kind: "cross-scope", canvas: "writing", tagline: "Drafts in your voice, grounded in what you know." },
  { slug: "travel", label: "Travel", persona: "Wayfen", kind: "cross-scope", canvas: "wayfen", tagline: "Plans the trip and keeps the details in one place." },
  { slug: "finance", label: "Finance", persona: "Fenwary", kind: "cross-scope", canvas: "finance", tagline: "Keeps deals, spend and balances straight." },
  { slug: "operations", label: "Operations", persona: "Insmar", kind: "company-only", canvas: "operations", tagline: "Finds the operating rules hidden in how you work." },
  { slug: "sales", label: "Sales", persona: "Quorvel", kind: "company-only", canvas: "crm", tagline: "Keeps every client, deal and call moving." },
  { slug: "marketing", label: "Marketing", persona: "Brisel", kind: "company-only", canvas: "marketing", tagline: "Plans, writes and ships what the market hears from you." },
  { slug: "legal", label: "Legal", persona: "Ravolin", kind: "company-only", canvas: null, tagline: "Reads the fine print so you do not have to." },
  { slug: "engineering", label: "Engineering", persona: "Pelbrin", kind: "company-only", canvas: "engineering", worksInFolder: true, tagline: "Builds and ships in a folder you choose." },
  { slug: "social", label: "Community & Partnerships", persona: "Sudrel", kind: "company-only", canvas: null, tagline: "Tends the people and partners around the company." },
  { slug: "data", label: "Data & Insights", persona: "Vorra", kind: "company-only", canvas: null, tagline: "Answers questions with the numbers behind them." },
  { slug: "people", label: "People · HR", persona: "Keltarn", kind: "company-only", canvas: null, tagline: "Looks after hiring, onboarding and the team." },
  { slug: "support", label: "Support & Success", persona: "Ulmarro", kind: "company-only", canvas: null, tagline: "Helps customers get what they came for." },
  { slug: "daily-journal", label: "Daily Journal", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "journal", tagline: "Catches the day in a few lines, by text or voice." },
  { slug: "health", label: "Health Coach", persona: "Lenthe", kind: "personal-only", canvas: "health", tagline: "Coaches your health on your own terms." },
  { slug: "coaching", label: "Life & Executive Coach", persona: "Orsavel", kind: "personal-only", canvas: "coaching", tagline: "Helps you see your patterns and choose the next step." },
  { slug: "patterns", label: "Patterns", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "patterns", tagline: "Shows the patterns across your days." },
  { slug: "insights", label: "Insights", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "personal-pass", tagline: "Draws insights from what your brain holds." },
  { slug: "rise", label: "Rise", persona: "TBD (folding into Orsavel)", kind: "personal-only", canvas: "personal-pass", tagline: "Starts the day with what matters most." },
  { slug: "plan", label: "Plan", persona: "TBD (folding into Darvie)", kind: "personal-only", canvas: "personal-pass", tagline: "Lays out the week ahead." },
];

export function deskOf(slug: string): Desk | undefined {
  return ROSTER.find((d) => d.slug === slug);
}

/** The persona's name, or the desk's label while the persona is still to be decided. */
export function displayName(desk: Desk): string {
  return desk.persona.startsWith("TBD") ? desk.label : desk.persona;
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
