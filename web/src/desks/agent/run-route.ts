import type { AgentModel, ReasoningEffort } from "../../generated/commands";

// Which account or subscription a desk's run goes to, as the member chose it, and the request
// fields each choice means to the router.

/** A key account's provider in the key service, and the router lane its keys feed. */
export const KEY_LANES: Record<string, string> = {
  claude: "anthropic-api",
  openai: "openai-api",
  gemini: "google-gemini-api",
};

export type RunRoute =
  | { kind: "routed" }
  | { kind: "claude"; accountId: string }
  | { kind: "codex"; accountId: string | null }
  | { kind: "key"; provider: string; accountId: string }
  | { kind: "company" }
  | { kind: "local"; provider: "ollama" };

export const ROUTED: RunRoute = { kind: "routed" };

/**
 * The stored form of a choice. A linked Claude account is kept as its bare id, as the desk has
 * always stored it; the other kinds carry a prefix. `null` lets the task choose.
 */
export function encodeRoute(route: RunRoute): string | null {
  switch (route.kind) {
    case "routed": return null;
    case "claude": return route.accountId;
    case "codex": return route.accountId === null ? "codex:" : `codex:${route.accountId}`;
    case "key": return `key:${route.provider}:${route.accountId}`;
    case "company": return "company";
    case "local": return `local:${route.provider}`;
  }
}

/** A stored desk account choice as it reads back: a stored form, or null for the task's own choice. */
export const isAccountChoice = (value: unknown): value is string | null => value === null || (typeof value === "string" && value !== "");

export function decodeRoute(stored: string | null): RunRoute {
  if (stored === null || stored === "") return ROUTED;
  if (stored === "company") return { kind: "company" };
  if (stored === "local:ollama") return { kind: "local", provider: "ollama" };
  if (stored.startsWith("codex:")) return { kind: "codex", accountId: stored.slice(6) === "" ? null : stored.slice(6) };
  if (stored.startsWith("key:")) {
    const rest = stored.slice(4);
    const at = rest.indexOf(":");
    if (at <= 0 || at === rest.length - 1 || !(rest.slice(0, at) in KEY_LANES)) return ROUTED;
    return { kind: "key", provider: rest.slice(0, at), accountId: rest.slice(at + 1) };
  }
  if (stored.startsWith("local:")) return ROUTED;
  return { kind: "claude", accountId: stored };
}

/** The member's linked Claude account in the choice, for surfaces that act on that account. */
export function claudeAccountOf(stored: string | null): string | null {
  const route = decodeRoute(stored);
  return route.kind === "claude" ? route.accountId : null;
}

/** Whose model names a lane speaks; null where the lane picks its own model and effort. */
export type ModelFamily = "claude" | "openai" | "gemini";
export function modelFamilyOf(route: RunRoute): ModelFamily | null {
  switch (route.kind) {
    case "codex":
    case "local": return null;
    case "key": return route.provider === "openai" ? "openai" : route.provider === "gemini" ? "gemini" : "claude";
    default: return "claude";
  }
}

export const MODELS: readonly AgentModel[] = ["auto", "haiku", "sonnet", "opus"];
export const EFFORTS: readonly ReasoningEffort[] = ["auto", "low", "medium", "high", "xhigh", "max"];
