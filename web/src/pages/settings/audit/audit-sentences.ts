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
