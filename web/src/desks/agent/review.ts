// The decisions behind the consent card and the review of a run's changes, kept apart from the
// views so they are checked on their own.

import type { AgentRunResult, ConsentAnswer, FileChange, OperatingRulesView } from "../../generated/commands";
import type { Result } from "../../lib/ipc";
import type { ConsentOutcome, ConsentRequestedStep } from "./steps";

/** The answers a card offers. A standing grant is never offered for something sent out. */
export function consentChoices(request: ConsentRequestedStep): ConsentAnswer[] {
  return request.send ? ["allow_once", "deny"] : ["allow_once", "allow_for_run", "deny"];
}

/**
 * What an answer did. Only a true answer landed; false or an error means the run was no longer
 * waiting on that question, and nothing was approved.
 */
export function consentOutcome(answer: ConsentAnswer, reply: Result<boolean, string>): ConsentOutcome {
  if (reply.status !== "ok" || reply.data !== true) return "not_landed";
  return answer === "allow_once" ? "allowed_once" : answer === "allow_for_run" ? "allowed_for_run" : "denied";
}

export type { AgentRunResult, FileChange, OperatingRulesView };

export type ChangeMark = "new" | "edited" | "deleted" | "unknown";

/** How a change reads; "unknown" is a file whose prior text was never captured. */
export function changeMark(change: FileChange): ChangeMark {
  if (change.before_unknown) return "unknown";
  if (change.deleted) return "deleted";
  return change.before === null ? "new" : "edited";
}

/** Undo is offered only where the prior state is known (a new file is undone by removing it). */
export function revertOffered(change: FileChange): boolean {
  return changeMark(change) !== "unknown";
}

export type RevertState = { kind: "idle" } | { kind: "reverting" } | { kind: "reverted" } | { kind: "refused"; sentence: string };

/** The back end's refusal is the sentence the member reads; success leaves nothing to say. */
export function revertState(reply: Result<null, string>): RevertState {
  return reply.status === "ok" ? { kind: "reverted" } : { kind: "refused", sentence: reply.error };
}

export type RulesState = "carried" | "empty" | "off" | "oversize" | "none";

/**
 * The rules view's state. Refused for size must never read as the member's own switch, and a
 * null block (nothing carried) is kept apart from an empty one.
 */
export function rulesState(view: OperatingRulesView, mode: "on" | "off"): RulesState {
  if (view.oversizeBytes !== null) return "oversize";
  if (mode === "off") return "off";
  if (view.block === null) return "none";
  return view.block === "" ? "empty" : "carried";
}

/** A run id of the interface's own making: the run's steps and controls are matched by it. */
export function newRunId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  // Every supported webview has randomUUID; this keeps the shape for anything older.
  const bytes = new Uint8Array(16);
  c.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
