import type {
  ConnectorDocumentSyncEnqueue,
  ConnectorDocumentSyncJob,
  ConnectorIngestionRules,
  PersonRoutingReviewItem,
  PersonRoutingRule,
  PersonRoutingRuleDraft,
} from "../../onboarding/connectors";

// What the sync parts of a connector card decide, apart from React: which sources take an
// authoritative run, following runs to their end, editing rules without touching what the member
// did not edit, the folder-scope codes, and rules made from a review item's hints.

/** Sources whose "Sync now" queues an authoritative run (answered at once, followed by run id). */
export const AUTHORITATIVE_SOURCES: readonly string[] = ["drive", "github", "onedrive"];
export const ROUTING_SOURCES: readonly string[] = ["gmail", "drive", "calendar"];
export const RUN_POLL_MS = 2000;
/** After this long without a final state the card says the sync is still going and stops asking. */
export const STILL_SYNCING_MS = 5 * 60 * 1000;

export function isAuthoritative(source: string): boolean {
  return AUTHORITATIVE_SOURCES.includes(source);
}

export function isFinalJob(job: ConnectorDocumentSyncJob): boolean {
  return job.state !== "queued" && job.state !== "running";
}

/** One run the card follows: an account's when the runtime queued per account, else the source's. */
export interface FollowedRun {
  runId: string;
  accountId: string | null;
  label: string | null;
  job: ConnectorDocumentSyncJob | null;
}

export function runsToFollow(ack: ConnectorDocumentSyncEnqueue): FollowedRun[] {
  const accounts = ack.accounts ?? [];
  if (accounts.length === 0) return [{ runId: ack.run_id, accountId: null, label: ack.account_label ?? null, job: null }];
  return accounts.map((a) => ({ runId: a.run_id, accountId: a.account_id ?? null, label: a.account_label ?? null, job: null }));
}

export interface FollowDeps {
  now: () => number;
  wait: (ms: number) => Promise<void>;
}

export type FollowEnd = "done" | "still-syncing" | "stopped";

/**
 * Asks for each run's status every 2 s until every run is final, five minutes have passed, or
 * `live` turns false. A status that cannot be read keeps the run's last known state and is asked
 * again at the next round.
 */
export async function followRuns(
  runs: FollowedRun[],
  poll: (run: FollowedRun) => Promise<ConnectorDocumentSyncJob | null>,
  onUpdate: (runs: FollowedRun[]) => void,
  deps: FollowDeps,
  live: () => boolean,
): Promise<FollowEnd> {
  const started = deps.now();
  let current = runs;
  for (;;) {
    const open = current.filter((r) => !r.job || !isFinalJob(r.job));
    if (open.length === 0) return "done";
    if (deps.now() - started >= STILL_SYNCING_MS) return "still-syncing";
    await deps.wait(RUN_POLL_MS);
    if (!live()) return "stopped";
    const answers = await Promise.all(current.map((r) => (r.job && isFinalJob(r.job) ? Promise.resolve(r.job) : poll(r))));
    if (!live()) return "stopped";
    current = current.map((r, i) => ({ ...r, job: answers[i] ?? r.job }));
    onUpdate(current);
  }
}

/** The runs' counters added up, for one progress line. */
export function totalProgress(runs: FollowedRun[]): { fetched: number; kept: number; chunks: number } {
  let fetched = 0;
  let kept = 0;
  let chunks = 0;
  for (const r of runs) {
    if (!r.job) continue;
    // A counter the runtime has not reported yet counts as none so far.
    fetched += r.job.progress?.items_fetched ?? 0;
    kept += r.job.progress?.items_filtered_in ?? 0;
    chunks += r.job.progress?.chunks_upserted ?? 0;
  }
  return { fetched, kept, chunks };
}

/** The fields of the rules editor. */
export interface RulesEdit {
  smartDefaults: boolean;
  sinceDays: string;
  maxItems: string;
  layer: string;
  /** The folders as typed, one id per line or comma; null when the member did not touch them. */
  folders: string | null;
}

export function rulesEditOf(rules: ConnectorIngestionRules): RulesEdit {
  return {
    smartDefaults: rules.smart_defaults_enabled,
    sinceDays: String(rules.since_days),
    maxItems: String(rules.max_items_per_sync),
    layer: rules.target_layer,
    folders: null,
  };
}

export function folderList(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

/**
 * The record to store: the read rules with the member's edits. The folder list goes back exactly
 * as it was read (absent stays absent) unless the member edited it; an emptied field is [], which
 * clears the folder scope. A whole number that does not read is refused here.
 */
export function applyRulesEdit(rules: ConnectorIngestionRules, edit: RulesEdit): ConnectorIngestionRules | { problem: "days" | "cap" } {
  const whole = (s: string) => (/^\d{1,9}$/.test(s.trim()) ? Number(s.trim()) : null);
  const days = whole(edit.sinceDays);
  if (days === null) return { problem: "days" };
  const cap = whole(edit.maxItems);
  if (cap === null) return { problem: "cap" };
  const next: ConnectorIngestionRules = {
    ...rules,
    smart_defaults_enabled: edit.smartDefaults,
    since_days: days,
    max_items_per_sync: cap,
    target_layer: edit.layer,
  };
  if (edit.folders !== null) next.folder_ids = folderList(edit.folders);
  return next;
}

export const FOLDER_CODES = [
  "team_folders_unreadable",
  "team_folders_whole_drive",
  "team_folders_unverifiable",
  "team_folders_require_admin",
  "team_folders_require_own_drive",
  "folder_ids_required_while_scoped",
  "folder_scope_change_requires_operator",
] as const;
export type FolderCode = (typeof FOLDER_CODES)[number];

/** A rules write's refusal as a folder-scope code with its listed folders, or null for any other error. */
export function readFolderRefusal(error: string): { code: FolderCode; folders: string[] } | null {
  const text = error.startsWith("tenant error: ") ? error.slice("tenant error: ".length) : error;
  const colon = text.indexOf(":");
  const code = colon < 0 ? text : text.slice(0, colon);
  if (!(FOLDER_CODES as readonly string[]).includes(code)) return null;
  return { code: code as FolderCode, folders: colon < 0 ? [] : text.slice(colon + 1).split(",").filter(Boolean) };
}

/** The rules to send: the stored ones as drafts, plus `added`. */
export function draftsWith(rules: PersonRoutingRule[], added: PersonRoutingRuleDraft[] = []): PersonRoutingRuleDraft[] {
  return [...rules.map((r) => ({ id: r.id, predicate: r.predicate, target_tenant_id: r.target_tenant_id })), ...added];
}

/** The hints of a review item as choices for "Route like this", kind by kind in a fixed order. */
export function hintChoices(item: PersonRoutingReviewItem): { kind: string; value: string }[] {
  const order = ["domain", "thread_participant", "folder", "label", "attendee"];
  const out: { kind: string; value: string }[] = [];
  for (const kind of order) for (const value of item.hints[kind] ?? []) out.push({ kind, value });
  return out;
}
