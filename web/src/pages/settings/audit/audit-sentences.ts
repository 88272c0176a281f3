import type { AuditTexts } from "./audit-texts";

/**
 * A failure of the workspace's audit commands as the member reads it. The back end's words never
 * reach the page: the refusals she can act on are named, anything else is the general sentence.
 */
export function auditFailure(error: string, t: AuditTexts): string {
  const message = error.replace(/^runtime error: /, "");
  if (message.startsWith("pause reason is required")) return t.reasonMissing;
  if (message.startsWith("pause reason must be")) return t.reasonTooLong;
  if (/^runtime returned 403\b/.test(message)) return t.adminOnly;
  if (/^runtime returned 409\b/.test(message) && /not paused|audit_not_paused/.test(message)) return t.notPaused;
  if (/^runtime returned 401\b/.test(message) || /has no token in keychain|keychain access/.test(message)) return t.signInAgain;
  if (message.startsWith("runtime unreachable")) return t.unreachable;
  return t.failed;
}

/** The file name a saved copy of the local log gets: the day it was saved, in the member's own zone. */
export function exportFileName(format: "json" | "csv", now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `velmoria-activity-log-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.${format}`;
}

/** Why this computer's log could not be checked, as the member reads it. */
export function localCheckFailure(error: string, t: AuditTexts): string {
  const message = error.replace(/^audit log error: /, "");
  if (message.startsWith("The audit log cannot be checked while the keyring is locked")) return t.keyringLocked;
  if (message.startsWith("The audit log cannot be checked: it was sealed with a key")) return t.sealKeyMissing;
  if (message.startsWith("The audit log is missing")) return t.logMissing;
  return t.localFailed;
}

// An integrity row that only notes a head written while the keyring was locked records no break.
const NOT_A_BREAK = new Set(["head_left_unsealed"]);

/** When the log's first recorded break was found: the time of its first integrity row that records one. */
export function firstRecordedBreak(bytes: readonly number[]): string | null {
  let rows: unknown;
  try {
    rows = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes)));
  } catch {
    return null;
  }
  if (!Array.isArray(rows)) return null;
  for (const row of rows) {
    if (!row || typeof row !== "object" || row.action_type !== "audit_integrity") continue;
    const event = row.payload && typeof row.payload === "object" ? row.payload.event : undefined;
    if (typeof event === "string" && NOT_A_BREAK.has(event)) continue;
    if (typeof row.timestamp_utc === "string") return row.timestamp_utc;
  }
  return null;
}
