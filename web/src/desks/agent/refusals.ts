// The run's refusals and consent questions as kinds the page words itself. The back end writes these
// reasons for the model and the activity log (tool names in backquotes, fixed English shapes); the
// member reads a sentence with its way forward instead.

export type Refusal =
  | { kind: "off"; capability: "write" | "exec" | "any" }
  | { kind: "hard_block"; class: "cloud_metadata" | "financial_exec" }
  | { kind: "no_answer" }
  | { kind: "declined" }
  | { kind: "cancelled" }
  | { kind: "send_once" }
  | { kind: "staged_changed" }
  | { kind: "not_audited" }
  | { kind: "other"; text: string };

/** What a `blocked` step's reason means. */
export function readRefusal(reason: string): Refusal {
  const r = reason.trim();
  const off = /^`[^`]+` is disabled by this run's (?:(write|exec) )?policy\.$/.exec(r);
  if (off) return { kind: "off", capability: off[1] === "write" || off[1] === "exec" ? off[1] : "any" };
  if (r.startsWith("hard-block[cloud_metadata]")) return { kind: "hard_block", class: "cloud_metadata" };
  if (r.startsWith("hard-block[financial_exec]")) return { kind: "hard_block", class: "financial_exec" };
  if (/^refused: no answer was given for `[^`]+`\.$/.test(r)) return { kind: "no_answer" };
  if (/^refused: the user declined `[^`]+`\.$/.test(r)) return { kind: "declined" };
  if (/^refused: the run was cancelled before `[^`]+` could run\.$/.test(r)) return { kind: "cancelled" };
  if (/^refused: `[^`]+` sends a message, and each message is approved on its own/.test(r)) return { kind: "send_once" };
  if (r.startsWith("refused: the user chose Send, but the staged message")) return { kind: "staged_changed" };
  if (/^`[^`]+`'s audit row could not be recorded before it ran/.test(r)) return { kind: "not_audited" };
  return { kind: "other", text: r };
}

export type ConsentAsk =
  | { kind: "file" }
  | { kind: "command" }
  | { kind: "server_tool" }
  | { kind: "coaching_note" }
  | { kind: "deal_change" }
  | { kind: "client_read" }
  | { kind: "approval" }
  | { kind: "other"; text: string };

/** Why a consent card asks, from its reason. */
export function readConsentAsk(reason: string): ConsentAsk {
  const r = reason.trim();
  if (/^`[^`]+` needs per-path consent:/.test(r)) return { kind: "file" };
  if (/^`[^`]+` needs per-command consent:/.test(r)) return { kind: "command" };
  if (/^`[^`]+` needs consent: this MCP tool/.test(r)) return { kind: "server_tool" };
  if (r.startsWith("`crm_coaching_note_save` saves these coaching notes")) return { kind: "coaching_note" };
  if (r.startsWith("`crm_deal_update` changes a deal")) return { kind: "deal_change" };
  if (r.startsWith("`client_email` keeps the scanned words")) return { kind: "client_read" };
  if (/^`[^`]+` needs your approval before it can run\.$/.test(r)) return { kind: "approval" };
  return { kind: "other", text: r };
}

/** What "Allow for this run" would cover, from the question's consent key. */
export type RunScope = "file" | "command" | "server_tool" | "same_call";

export function runScope(consentKey: string): RunScope {
  if (consentKey.startsWith("write:") || consentKey.startsWith("skill-files:")) return "file";
  if (consentKey.startsWith("mcp__")) return consentKey.includes(":") ? "same_call" : "server_tool";
  if (consentKey.startsWith("exec:") || consentKey.startsWith("crm:") || consentKey.startsWith("crm-note:") || consentKey.startsWith("client-email:"))
    return "same_call";
  return "command";
}
