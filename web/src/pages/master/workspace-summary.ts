import { commands, type AuditLogEntry, type PersonalBrainHealth, type ScopeRefreshResult, type TenantFactSummary } from "../../generated/commands";
import { errorText } from "../../lib/ipc";

// What the Master view reads of one workspace: its facts and, for its administrators, its recent
// activity. The batched summary comes first; a build or runtime without it falls back to the two
// standalone reads. Each read uses that workspace's own sign-in, never the active one's.

export const ACTIVITY_SHOWN = 5;

export type Facts = Pick<TenantFactSummary, "fact_count" | "chunk_count" | "has_personal_recovery" | "personal_key_backup_confirmed" | "has_passkey_recovery">;

export type WorkspaceRead =
  | {
      state: "ok";
      facts: Facts | null;
      /** Newest first; null when only administrators may see it. */
      activity: AuditLogEntry[] | null;
      brainHealth: PersonalBrainHealth | null;
    }
  | { state: "reconnect" }
  | { state: "ended" }
  | { state: "locked" }
  | { state: "failed" };

const RECONNECT = "scope_access:v1:reconnect";
// The outcomes after which the workspace's sign-in is good again.
const HEALED = new Set(["already_fresh", "refreshed", "renewed"]);

/** A refusal that asks the member to sign in to the workspace again. */
function classify(error: string): WorkspaceRead | null {
  if (error.includes(RECONNECT) || error.includes("has no token in keychain")) return { state: "reconnect" };
  if (error.includes("personal_access:v1:access_ended")) return { state: "ended" };
  if (error.includes("personal_access:")) return { state: "locked" };
  return null;
}

const newestFirst = (entries: AuditLogEntry[]) => [...entries].reverse().slice(0, ACTIVITY_SHOWN);

async function settled<T>(run: () => Promise<{ status: "ok"; data: T } | { status: "error"; error: string }>) {
  try {
    return await run();
  } catch (e) {
    return { status: "error" as const, error: errorText(e) };
  }
}

async function summary(tenantId: string): Promise<WorkspaceRead | { state: "error"; error: string }> {
  const answer = await settled(() => commands.scopeSummary(tenantId, ACTIVITY_SHOWN));
  if (answer.status === "error") return classify(answer.error) ?? { state: "error", error: answer.error };
  const s = answer.data;
  return {
    state: "ok",
    facts: s.facts,
    activity: s.recent_activity ? newestFirst(s.recent_activity.entries) : null,
    brainHealth: s.brain_health,
  };
}

// The standalone reads: the facts any member may see, the activity only an administrator.
async function standalone(tenantId: string): Promise<WorkspaceRead> {
  const [facts, activity] = await Promise.all([
    settled(() => commands.tenantFactSummary(tenantId)),
    settled(() => commands.auditLogRecent(tenantId, ACTIVITY_SHOWN)),
  ]);
  if (facts.status === "error") return classify(facts.error) ?? { state: "failed" };
  return {
    state: "ok",
    facts: facts.data,
    activity: activity.status === "ok" ? newestFirst(activity.data.entries) : null,
    brainHealth: null,
  };
}

/**
 * One workspace's card. A workspace asking for a new sign-in first gets its sign-in refreshed,
 * which heals a bearer that ran out during the session; only if that does not help does the card
 * ask the member.
 */
export async function readWorkspace(tenantId: string): Promise<WorkspaceRead> {
  const first = await summary(tenantId);
  if (first.state === "reconnect") {
    const fresh = await settled(() => commands.scopeEnsureFresh(tenantId));
    if (fresh.status === "ok" && HEALED.has(fresh.data.outcome)) {
      const again = await summary(tenantId);
      return again.state === "error" ? standalone(tenantId) : again;
    }
    return first;
  }
  return first.state === "error" ? standalone(tenantId) : first;
}

/** The sweep before the cards are read; a failed sweep still lets every card read. */
export async function sweepScopes(): Promise<ScopeRefreshResult[]> {
  const answer = await settled(() => commands.scopesEnsureFresh());
  return answer.status === "ok" ? answer.data : [];
}

export type ActivityKind =
  | "auditSettings"
  | "auditPaused"
  | "auditResumed"
  | "memoryWrite"
  | "brainQuestion"
  | "workspaceRead"
  | "read"
  | "change"
  | "other";

/** What kind of thing a trail row records, so it can be said in a sentence. */
export function activityKind(entry: AuditLogEntry): ActivityKind {
  const op = entry.operation;
  const path = entry.target_path;
  if (op.startsWith("audit.config")) return "auditSettings";
  if (op === "audit.pause") return "auditPaused";
  if (op === "audit.resume") return "auditResumed";
  if (op.startsWith("memory.write")) return "memoryWrite";
  if (path.startsWith("/retrieve/")) return "brainQuestion";
  if (op === "http.get" && path === "/tenants/me") return "workspaceRead";
  if (op === "http.get") return "read";
  if (/^http\.(post|put|patch|delete)$/.test(op)) return "change";
  return "other";
}
