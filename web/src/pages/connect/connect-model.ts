import { GOOGLE_SOURCES, type ConnectorAccountStatus } from "../../onboarding/connectors";

// What the connector cards show and do, apart from React: the catalogue, Google's products, the
// account labels the runtime accepts, and the hand-back events.

/** How a card connects: Google's one consent for several products, GitHub's three ways, a token or plain OAuth. */
export type CardKind = "google" | "github" | "hubspot" | "oauth";

export interface CatalogueCard {
  /** The source the card's OAuth link and status are asked for. */
  source: string;
  /** The provider id of the readiness map. */
  provider: string;
  name: string;
  kind: CardKind;
  /** A documents source the member can disconnect as a whole. */
  documentSource: boolean;
}

export interface Card extends CatalogueCard {
  /** Whether the runtime has an OAuth app for the provider; null when that could not be read. */
  configured: boolean | null;
}

export const BUILT_IN_CATALOGUE: readonly CatalogueCard[] = [
  { source: "google", provider: "google", name: "Google", kind: "google", documentSource: false },
  { source: "github", provider: "github", name: "GitHub", kind: "github", documentSource: true },
  { source: "notion", provider: "notion", name: "Notion", kind: "oauth", documentSource: false },
  { source: "hubspot", provider: "hubspot", name: "HubSpot", kind: "hubspot", documentSource: false },
  { source: "onedrive", provider: "microsoft", name: "OneDrive", kind: "oauth", documentSource: true },
];

/**
 * The cards to show. With the readiness map every built-in card carries its provider's flag (absent
 * means no app), and a provider the catalogue does not know gets a plain OAuth card of its own;
 * without it the built-in catalogue stands with the flag unknown, so a failed read never reads as
 * "nothing is configured".
 */
export function connectCards(configured: Record<string, boolean> | null): Card[] {
  if (!configured) return BUILT_IN_CATALOGUE.map((c) => ({ ...c, configured: null }));
  // The runtime names providers; a card is known by its provider or by its source.
  const known = new Set(BUILT_IN_CATALOGUE.flatMap((c) => [c.provider, c.source]));
  const cards: Card[] = BUILT_IN_CATALOGUE.map((c) => ({ ...c, configured: configured[c.provider] === true || configured[c.source] === true }));
  for (const [provider, on] of Object.entries(configured)) {
    if (known.has(provider) || !/^[a-z0-9][a-z0-9_-]{0,63}$/.test(provider)) continue;
    const name = provider.charAt(0).toUpperCase() + provider.slice(1);
    cards.push({ source: provider, provider, name, kind: "oauth", documentSource: false, configured: on === true });
  }
  return cards;
}

/** The ticked Google products in the order the back end sends them. */
export function googleProducts(ticked: ReadonlySet<string>): string[] {
  return GOOGLE_SOURCES.filter((p) => ticked.has(p));
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/** An account label as the runtime takes it: trimmed, not blank, at most 128 bytes, no control character. */
export function checkAccountLabel(label: string): { ok: true; label: string } | { ok: false; problem: "blank" | "invalid" } {
  const trimmed = label.trim();
  if (trimmed.length === 0) return { ok: false, problem: "blank" };
  if (CONTROL.test(trimmed) || new TextEncoder().encode(trimmed).length > 128) return { ok: false, problem: "invalid" };
  return { ok: true, label: trimmed };
}

export type HandbackReason = "started_by_someone_else" | "expired" | "failed";

export type HandbackNotice =
  | { provider: "google"; ok: true }
  | { provider: "github"; ok: true; workspaceConnection: boolean }
  | { provider: "google" | "github"; ok: false; reason: HandbackReason };

const REASONS: readonly string[] = ["started_by_someone_else", "expired", "failed"];

/**
 * Reads a "connect:google-claim" or "connect:github-sign-in" payload for the workspace on screen;
 * another workspace's hand-back, or a payload that does not read, is not this screen's news.
 */
export function readHandback(provider: "google" | "github", payload: unknown, tenantId: string): HandbackNotice | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (p.tenantId !== tenantId || typeof p.ok !== "boolean") return null;
  if (!p.ok) {
    // An unknown reason is still a failure the member has to hear about.
    const reason = (typeof p.reason === "string" && REASONS.includes(p.reason) ? p.reason : "failed") as HandbackReason;
    return { provider, ok: false, reason };
  }
  if (provider === "google") return { provider, ok: true };
  if (typeof p.workspaceConnection !== "boolean") return null;
  return { provider, ok: true, workspaceConnection: p.workspaceConnection };
}

/** The sources whose account lists a card shows: each Google product, or the card's own source. */
export function accountSources(card: CatalogueCard): string[] {
  return card.kind === "google" ? [...GOOGLE_SOURCES] : [card.source];
}

/** How one account stands, for its row. */
export function accountState(account: ConnectorAccountStatus): "expired" | "connected" {
  return account.expired === true ? "expired" : "connected";
}
