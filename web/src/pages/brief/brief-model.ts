import type {
  CalendarAccountRead,
  CalendarDayCoverage,
  FirstProofCitation,
  FirstProofObservation,
  HomeMeetingCoverage,
} from "../../generated/commands";

export type DayCoverage = "unknown" | "partial" | "complete";

/**
 * What a day's coverage says: a runtime that did not say is unknown (never complete), an unknown
 * calendar scope is partial whatever `complete` says, otherwise `complete` and every account's
 * status decide.
 */
export function classifyDay(coverage: CalendarDayCoverage | null | undefined): DayCoverage {
  if (!coverage) return "unknown";
  if (coverage.calendar_scope === "unknown") return "partial";
  if (!coverage.complete) return "partial";
  return coverage.accounts.every((a) => a.status === "ok") ? "complete" : "partial";
}

/** The accounts a day was not read in full from, as the member knows them. */
export function accountsNotRead(accounts: readonly CalendarAccountRead[] | undefined): CalendarAccountRead[] {
  return (accounts ?? []).filter((a) => a.status !== "ok");
}

export function accountName(account: CalendarAccountRead): string {
  return account.label.trim() || account.account_email;
}

/** The meeting projection's own coverage, read with the same rule. */
export function meetingAccountsNotRead(coverage: HomeMeetingCoverage | null): CalendarAccountRead[] {
  return accountsNotRead(coverage?.accounts);
}

/** Today from local midnight to the next, as the stamps the brief commands take. */
export function todayWindow(now: Date): { start: string; end: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
  return { start: start.toISOString(), end: end.toISOString() };
}

const blank = (s: string | null | undefined) => !s || s.trim() === "";

/** Citations with a blank path are never shown; an observation keeps the ones that remain. */
export function shownCitations(observation: FirstProofObservation): FirstProofCitation[] {
  return observation.sources.filter((s) => !blank(s.source_path));
}

export type SourceKind = "email" | "calendar" | "source" | "own";

/**
 * The kind of source a path names, for a chip without a title; the path itself is never shown.
 * What a connected service brought in lives under "External Inputs/"; anything else is the
 * member's own (notes and files kept on this computer), which no connection brought.
 */
export function sourceKind(path: string): SourceKind {
  if (path.startsWith("External Inputs/Gmail/")) return "email";
  if (path.startsWith("External Inputs/Calendar/")) return "calendar";
  if (path.startsWith("External Inputs/")) return "source";
  return "own";
}

/** A short date for a chip when the stamp parses as one; null otherwise. */
export function shortDate(stamp: string | null, language: string): string | null {
  if (blank(stamp)) return null;
  const at = new Date(stamp as string);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleDateString(language, { month: "short", day: "numeric", timeZone: "UTC" });
}

/** How a `blocked` outcome of the on-device build reads: the attempt is spent or not. */
export const BLOCKED_SPENDS_ATTEMPT: Record<string, boolean> = {
  sensitivity_prompt_unavailable: false,
  no_probe_completed: false,
  no_observations: true,
  no_observations_recorded: true,
  not_ready: false,
  ineligible: false,
  channel_refused: true,
};

/** A code outside the closed set is treated as spent: offering a retry the runtime refuses helps no one. */
export function spendsAttempt(code: string): boolean {
  return BLOCKED_SPENDS_ATTEMPT[code] ?? true;
}

/** A pass's prose cut into plain text and `[ref]` markers of the citations it carries. */
export type PassPiece = { text: string } | { ref: string };

export function passPieces(text: string, refs: ReadonlySet<string>): PassPiece[] {
  const pieces: PassPiece[] = [];
  const marker = /\[([^\]\s]{1,64})\]/g;
  let at = 0;
  for (let m = marker.exec(text); m; m = marker.exec(text)) {
    if (!refs.has(m[1])) continue;
    if (m.index > at) pieces.push({ text: text.slice(at, m.index) });
    pieces.push({ ref: m[1] });
    at = m.index + m[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}

// A source marker a model leaves in prose: a bracketed id holding a digit ("[k1]", "[2]",
// "[k1, k3]"); bracketed words ("[sic]") and link labels ("[docs](…)") are the writer's own.
const SOURCE_MARKER = /(\s*)\[(?=[^\]]*\d)[\w.:-]{1,64}(?:\s*,\s*[\w.:-]{1,64})*\](?!\()(\s*)/g;

/** Prose as a person reads it: the source markers taken out, the spacing around them mended. */
export function withoutSourceMarkers(text: string): string {
  return text
    .replace(SOURCE_MARKER, (marker: string, _before: string, _after: string, at: number, whole: string) => {
      const next = whole[at + marker.length];
      return at === 0 || next === undefined || /[.,;:!?)]/.test(next) ? "" : " ";
    })
    .trim();
}
