import type { AgentEngine, AgentModel, AgentRunResult, CapabilityMode, ReasoningEffort, StopReason } from "../../generated/commands";
import { sanitizeToolKey } from "../../lib/tool-grants";
import { EFFORTS, MODELS } from "./run-route";
import { readStep, type AgentStep } from "./steps";

// One turn of a work thread as it is kept: the member's task, the run's steps as the run panel
// showed them, and how the turn ended. Step bodies are cut and only the newest steps are kept, so
// a long thread never outgrows the place it is stored in.

/** How a turn ended: the run's stop reason, or "failed" when the run never answered. */
export type TurnEnd = StopReason | "failed";

export const TURN_ENDS: readonly TurnEnd[] = ["completed", "max_steps", "model_error", "source_error", "cancelled", "stuck", "failed"];

export interface ThreadTurn {
  runId: string;
  task: string;
  /** ISO time the turn ended. */
  at: string;
  steps: AgentStep[];
  /** Steps of the turn left out, the oldest ones, past the cap. */
  stepsDropped: number;
  /** The final answer the member was shown, when there was one. */
  answer: string | null;
  ended: TurnEnd;
  /** The back end's own sentence about how it ended (or why it failed), when there was one. */
  detail: string | null;
}

/**
 * Whether the thread holds work the next task can start from: an answer, or something a tool
 * brought back, in a kept turn or in `current` (the steps of the turn on show). Turns that never
 * started (no account, a program gone) leave nothing.
 */
export function threadFoundSomething(turns: readonly ThreadTurn[], current: readonly AgentStep[] = []): boolean {
  const found = (steps: readonly AgentStep[]) =>
    steps.some((step) => step.type === "tool_result" || (step.type === "final" && step.text.trim() !== ""));
  return found(current) || turns.some((turn) => (turn.answer ?? "").trim() !== "" || found(turn.steps));
}

/** A native engine's session, continued by the thread's next message on that engine. */
export interface NativeSession {
  engine: AgentEngine;
  session_id: string;
}

export const TURN_STEP_CAP = 40;
export const STEP_TEXT_CAP = 4000;

const CONVERSATION_TOOLS = ["client_email", "client_calls", "client_whatsapp"];

/** `text` within `cap` characters; a cut text says how much was left out. */
export function cutText(text: string, cap = STEP_TEXT_CAP): string {
  if (text.length <= cap) return text;
  let end = cap;
  // Never split a surrogate pair.
  if (end > 0 && /[\uD800-\uDBFF]/.test(text[end - 1])) end -= 1;
  return `${text.slice(0, end)} … (${text.length - end} more characters not kept)`;
}

function compact(value: unknown): string {
  try {
    return JSON.stringify(value) ?? "";
  } catch {
    return "";
  }
}

/** A tool input kept as it came while it is small, else as its cut JSON text. */
function cutInput(input: unknown): unknown {
  if (typeof input === "string") return cutText(input);
  const text = compact(input);
  return text.length <= STEP_TEXT_CAP ? input : cutText(text);
}

/** The step with every body it carries cut to the cap. */
export function cutStep(step: AgentStep): AgentStep {
  switch (step.type) {
    case "thinking":
    case "final":
      return { ...step, text: cutText(step.text) };
    case "tool_call":
      return { ...step, input: cutInput(step.input) };
    case "tool_result":
      return { ...step, observation: cutText(step.observation) };
    case "blocked":
      return { ...step, reason: cutText(step.reason) };
    case "error":
      return { ...step, message: cutText(step.message) };
    case "grounding":
      return { ...step, sources: step.sources.map((s) => ({ ...s, snippet: cutText(s.snippet, 500) })) };
    case "consent_requested":
      return { ...step, input: cutInput(step.input), reason: cutText(step.reason), staged: cutInput(step.staged) };
    case "subagent": {
      const nested = readStep(step.step);
      return { ...step, task: cutText(step.task), step: nested ? cutStep(nested) : null };
    }
    default:
      return step;
  }
}

/** The turn to keep from a run that answered, or from one that failed with `failure`. */
export function turnOf(
  run: { runId: string; task: string; steps: AgentStep[] },
  outcome: { result: AgentRunResult } | { failure: string },
  at: Date = new Date(),
): ThreadTurn {
  const kept = run.steps.slice(-TURN_STEP_CAP).map(cutStep);
  const result = "result" in outcome ? outcome.result : null;
  return {
    runId: run.runId,
    task: cutText(run.task),
    at: at.toISOString(),
    steps: kept,
    stepsDropped: run.steps.length - kept.length,
    answer: result?.final_answer != null ? cutText(result.final_answer) : null,
    ended: result ? result.stop_reason : "failed",
    detail: result ? (result.stop_detail !== null ? cutText(result.stop_detail) : null) : cutText("failure" in outcome ? outcome.failure : ""),
  };
}

/** Whether the steps show a read of a client's conversation, at any depth of sub-agents. */
export function readsClientConversation(steps: AgentStep[]): boolean {
  return steps.some((step) => {
    if (step.type === "tool_result") return step.ok && CONVERSATION_TOOLS.includes(step.tool);
    if (step.type === "subagent") {
      const nested = readStep(step.step);
      return nested !== null && readsClientConversation([nested]);
    }
    return false;
  });
}

/** The session a native run reports, when it reports one. */
export function nativeSessionOf(result: AgentRunResult): NativeSession | null {
  const native = result.native;
  if (!native || native.engine === "velmoria" || !native.session_id) return null;
  return { engine: native.engine, session_id: native.session_id };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** How the back end now ends a run whose model twice answered in a form it could not act on. */
export const UNREADABLE_REPLY_STOP =
  "The model answered twice in a form the agent could not act on, so the run stopped there and nothing more ran. Try again, or choose another model for this desk.";

/**
 * A kept turn's ending as the member should read it today. Earlier releases ended such a run with
 * the parser's words and the head of the raw reply ("could not parse a model action: …; raw head:
 * …"); a thread kept then reads the sentence the back end says now.
 */
export function currentEndDetail(detail: string): string {
  return detail.startsWith("could not parse a model action: ") ? UNREADABLE_REPLY_STOP : detail;
}

// A kept step is in the interface's own form, where a kind this build did not know is named by `kind`.
function readKeptStep(value: unknown): AgentStep | null {
  if (isObject(value) && value.type === "unknown" && typeof value.kind === "string") return { type: "unknown", kind: value.kind };
  const step = readStep(value);
  return step?.type === "error" ? { ...step, message: currentEndDetail(step.message) } : step;
}

/** A kept turn read back; anything of another shape is no turn. */
export function readTurn(value: unknown): ThreadTurn | null {
  if (!isObject(value)) return null;
  const v = value;
  if (typeof v.runId !== "string" || typeof v.task !== "string" || typeof v.at !== "string") return null;
  const ended = TURN_ENDS.find((e) => e === v.ended);
  if (!ended || !Array.isArray(v.steps)) return null;
  const steps = v.steps.map(readKeptStep).filter((s): s is AgentStep => s !== null);
  return {
    runId: v.runId,
    task: v.task,
    at: v.at,
    steps,
    stepsDropped: typeof v.stepsDropped === "number" && v.stepsDropped > 0 ? Math.floor(v.stepsDropped) : 0,
    answer: typeof v.answer === "string" ? v.answer : null,
    ended,
    detail: typeof v.detail === "string" ? currentEndDetail(v.detail) : null,
  };
}

/** A kept native session read back. */
export function readNativeSession(value: unknown): NativeSession | null {
  if (!isObject(value)) return null;
  const engine = value.engine;
  if ((engine !== "claude_code" && engine !== "codex") || typeof value.session_id !== "string" || value.session_id === "") return null;
  return { engine, session_id: value.session_id };
}

/** What a thread's latest turn ran with, so its next turn starts the same way without a new choice. */
export interface RunSettings {
  folder: string;
  /** The account chosen for it; null let the task choose. */
  account: string | null;
  model: AgentModel;
  effort: ReasoningEffort;
  /** The granted tools it was sent. */
  tools: string[];
  write: CapabilityMode;
  exec: CapabilityMode;
}

const MODES: readonly CapabilityMode[] = ["off", "ask", "allow"];

/** Kept settings read back: a field that does not read takes the composer's own default; no folder is none. */
export function readRunSettings(value: unknown): RunSettings | null {
  if (!isObject(value) || typeof value.folder !== "string" || value.folder.trim() === "") return null;
  const one = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => list.find((x) => x === v) ?? fallback;
  return {
    folder: value.folder,
    account: typeof value.account === "string" && value.account !== "" ? value.account : null,
    model: one(MODELS, value.model, "auto"),
    effort: one(EFFORTS, value.effort, "auto"),
    tools: Array.isArray(value.tools) ? value.tools.map(sanitizeToolKey).filter((k): k is string => k !== null) : [],
    write: one(MODES, value.write, "ask"),
    exec: one(MODES, value.exec, "ask"),
  };
}
