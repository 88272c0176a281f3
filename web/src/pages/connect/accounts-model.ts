import type { ClaudeAccountGrantView, CliAccountGrantView } from "../../generated/commands";

/** One row of an account-by-workspace matrix; both providers answer the same record. */
export type AccountGrantView = ClaudeAccountGrantView | CliAccountGrantView;

// The rules of the linked-account panels, apart from React so they can be checked on their own.

/** Whether the account serves the workspace: an unrestricted row serves every one. */
export function isGranted(row: AccountGrantView, workspaceId: string): boolean {
  return row.unrestricted || row.granted_workspaces.includes(workspaceId);
}

/**
 * The workspace list to store after the member flips one box of the matrix. An unrestricted row
 * is shown fully ticked, so un-ticking one workspace narrows it to every OTHER workspace the
 * member holds: starting from its (meaningless) stored list would confine it to nothing or to one
 * workspace. Grants for workspaces this device does not list are kept as they are.
 */
export function grantsAfterToggle(row: AccountGrantView, workspaceId: string, allWorkspaceIds: readonly string[]): string[] {
  const base = row.unrestricted ? allWorkspaceIds : row.granted_workspaces;
  const seen = new Set<string>();
  const next: string[] = [];
  for (const id of base) {
    if (id === workspaceId || seen.has(id)) continue;
    seen.add(id);
    next.push(id);
  }
  if (!isGranted(row, workspaceId)) next.push(workspaceId);
  return next;
}

/**
 * Whether a row says "Tried first": only where the provider has more than one account linked, so
 * there is an order to try them in. A lone account of each provider is no one's first.
 */
export function marksTriedFirst(isDefault: boolean, accountsOfProvider: number): boolean {
  return isDefault && accountsOfProvider > 1;
}

/**
 * What a check just said, to be shown beside the row's own state: the row is read again after the
 * check, so its state word carries the verdict. Until the row read again agrees with the verdict,
 * the note waits, so the row never says one thing and its note another. A check that reached no
 * verdict is always said, as it changes nothing.
 */
export function checkNote(verdict: string | undefined, status: string): "checked" | "unverified" | null {
  if (verdict === "unverified") return "unverified";
  if (verdict === "logged_in") return status === "linked" || status === "quota_limited" ? "checked" : null;
  // The row read again says "Needs sign-in" for either status; the note waits for that read.
  if (verdict === "session_expired") return status === "session_expired" || status === "needs_login" ? "checked" : null;
  return null;
}

/** The one state a row says, before and after a check alike. */
export type ShownState = "linked" | "needs_sign_in" | "not_checked" | "unavailable" | "quota_limited" | "program_missing";

/**
 * What a row can say of an account from its listed status. A Claude login lives where its files do
 * not always show it (the program answers signed in without them), so a Claude row whose files show
 * none is not checked yet while the program is there to ask, or not known to be there; its check
 * answers it. A Codex check reads the same files the list reads, so its answer is already known.
 * A sign-in that ended and one never made both need a sign-in: one state, one word.
 */
export function shownState(provider: "claude" | "codex", status: string, installed: boolean | null): ShownState {
  // A linked account whose program has gone from this computer is no account a run can use.
  if (installed === false && status !== "unavailable") return "program_missing";
  switch (status) {
    case "linked":
    case "unavailable":
    case "quota_limited":
      return status;
    case "needs_login":
      return provider === "claude" && installed !== false ? "not_checked" : "needs_sign_in";
    default:
      return "needs_sign_in";
  }
}

/** The rotation after moving the entry at `from` to `to` (both clamped to the list). */
export function moveTo<T>(items: readonly T[], from: number, to: number): T[] {
  const next = [...items];
  if (from < 0 || from >= next.length) return next;
  const target = Math.max(0, Math.min(next.length - 1, to));
  const [moved] = next.splice(from, 1);
  next.splice(target, 0, moved as T);
  return next;
}

/** The back end's refusal of a grant change made against an older revision. */
export function isStaleRevision(text: string): boolean {
  return /grants changed; reload before saving/i.test(text) || /\b409\b/.test(text);
}

/** How long to wait before the next poll of a sign-in. */
export function nextPollDelay(retryAfterMs: number | undefined, fallbackMs = 1500): number {
  if (typeof retryAfterMs !== "number" || !Number.isFinite(retryAfterMs) || retryAfterMs < 0) return fallbackMs;
  // A runaway value from the back end must not park the panel for hours.
  return Math.min(Math.max(retryAfterMs, 250), 30_000);
}

/**
 * The key service's provider ids with the router route each key feeds. The pool's governance
 * names routes, so a key is only offered for a provider whose route the pool will try.
 */
export const KEY_PROVIDERS: readonly { id: string; route: string; name: string }[] = [
  { id: "claude", route: "anthropic-api", name: "Anthropic" },
  { id: "openai", route: "openai-api", name: "OpenAI" },
  { id: "gemini", route: "google-gemini-api", name: "Google Gemini" },
];

export function keyProviderName(id: string): string {
  return KEY_PROVIDERS.find((p) => p.id === id)?.name ?? id;
}

/**
 * The key providers the add form offers: those whose route the governance allows, or, when this
 * build cannot read the governance at all (`null`), the key service's own list, which the runtime
 * checks again on add.
 */
export function offeredKeyProviders(allowedRoutes: readonly string[] | null): string[] {
  if (allowedRoutes === null) return KEY_PROVIDERS.map((p) => p.id);
  return KEY_PROVIDERS.filter((p) => allowedRoutes.includes(p.route) || allowedRoutes.includes(p.id)).map((p) => p.id);
}
