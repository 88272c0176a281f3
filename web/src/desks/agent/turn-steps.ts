import type { Language } from "../../i18n/locale";
import { refusalSentence, type StepLine } from "./step-lines";
import type { AgentStep, GateDecision } from "./steps";
import type { StepTexts } from "./step-texts";
import { callWords } from "./tool-words";

// A turn's steps as the conversation reads them: the route said once, each tool call together with
// what came back for it, the answer apart from the steps, and the run's own failure left to the
// turn's ending instead of being told twice.

/** One line of the folded steps. */
export type TurnEntry =
  | {
      kind: "call";
      tool: string;
      /** The call's input; null for a result that came without an announced call. */
      input: unknown;
      decision: GateDecision | null;
      result: { ok: boolean; observation: string } | null;
      /** The refusal's reason, when the call was refused. */
      blocked: string | null;
    }
  | { kind: "thinking"; text: string }
  | { kind: "step"; step: AgentStep };

export interface TurnSteps {
  /** The routes the turn worked on, each once, in order. */
  routes: { model: string; provider: string }[];
  entries: TurnEntry[];
  /** The answer the steps gave, the last one when there were several. */
  answer: string | null;
  /** How many different tools the turn used. */
  tools: number;
  /**
   * The look in memory that could not be made (memory out of reach, or too slow): the answer goes
   * without it, which the member should read beside the answer rather than behind the fold.
   */
  memoryMissed: Extract<AgentStep, { type: "grounding" }> | null;
}

/** The reasons a look in memory was not made although the member expected it. */
const MISSED_MEMORY = new Set(["provider_error", "deadline"]);

// The ending may carry the step's text inside its own sentence ("The run did not finish: …").
const sameFailure = (message: string, ending: string) => {
  const m = message.trim();
  const e = ending.trim();
  return m !== "" && e !== "" && (e.includes(m) || m.includes(e));
};

/**
 * Groups a turn's steps. `ending` is the turn's own failure text, when it has one: an error step
 * saying the same is left out, since the turn's ending already says it. `quietMemory` leaves out
 * a look in memory that found nothing, which a later turn of a thread would only repeat.
 */
export function turnSteps(steps: AgentStep[], ending: string | null = null, { quietMemory = false }: { quietMemory?: boolean } = {}): TurnSteps {
  const routes: TurnSteps["routes"] = [];
  const entries: TurnEntry[] = [];
  const tools = new Set<string>();
  let answer: string | null = null;
  let memoryMissed: TurnSteps["memoryMissed"] = null;
  // The newest call of each tool still waiting for what came back.
  const waiting = new Map<string, Extract<TurnEntry, { kind: "call" }>>();
  for (const step of steps) {
    switch (step.type) {
      case "routed":
        if (!routes.some((r) => r.model === step.model && r.provider === step.provider)) routes.push({ model: step.model, provider: step.provider });
        break;
      case "final":
        answer = step.text;
        break;
      case "thinking":
        if (step.text.trim() !== "") entries.push({ kind: "thinking", text: step.text });
        break;
      case "tool_call": {
        const call = { kind: "call" as const, tool: step.tool, input: step.input, decision: step.decision, result: null, blocked: null };
        entries.push(call);
        waiting.set(step.tool, call);
        tools.add(step.tool);
        break;
      }
      case "tool_result":
      case "blocked": {
        let call = waiting.get(step.tool);
        if (!call) {
          call = { kind: "call", tool: step.tool, input: null, decision: null, result: null, blocked: null };
          entries.push(call);
          tools.add(step.tool);
        }
        if (step.type === "tool_result") call.result = { ok: step.ok, observation: step.observation };
        else call.blocked = step.reason;
        waiting.delete(step.tool);
        break;
      }
      case "error":
        if (ending === null || !sameFailure(step.message, ending)) entries.push({ kind: "step", step });
        break;
      case "grounding":
        if (step.status === "skipped" && MISSED_MEMORY.has(step.telemetry.skip_reason ?? "")) memoryMissed = step;
        else if (!(quietMemory && step.status === "empty")) entries.push({ kind: "step", step });
        break;
      default:
        entries.push({ kind: "step", step });
    }
  }
  return { routes, entries, answer, tools: tools.size, memoryMissed };
}

/** Whether two turns worked on the same routes, in the same order. */
export function sameRoutes(a: TurnSteps["routes"], b: TurnSteps["routes"]): boolean {
  return a.length === b.length && a.every((r, i) => r.model === b[i].model && r.provider === b[i].provider);
}

type Call = Extract<TurnEntry, { kind: "call" }>;

const cap = (s: string) => (s === "" ? s : s[0].toUpperCase() + s.slice(1));
const uncap = (s: string) => (s === "" ? s : s[0].toLowerCase() + s.slice(1));

/** A call with what came back for it as one sentence: its headline, its tone and a reason when refused. */
export function callLine(call: Call, t: StepTexts, lang: Language): StepLine {
  const words = callWords(call.tool, call.input, lang);
  if (call.blocked !== null) return { headline: cap(t.refusedHead(words.to)), tone: "bad", body: refusalSentence(call.blocked, t, lang) };
  if (call.result !== null) return call.result.ok ? { headline: t.callDid(words.did) } : { headline: t.callDidNot(words.to), tone: "bad" };
  if (call.decision === "deny") return { headline: t.callRefused(words.does), tone: "bad" };
  if (call.decision === "needs_consent") return { headline: t.callAsks(words.does) };
  return { headline: t.callAllowed(words.does) };
}

/** How many calls the folded line names before it counts the rest. */
export const FOLD_NAMED = 3;

/**
 * The folded line: what the turn did in a few words ("Read README.md, ran the command wc -l
 * README.md"), each different call once, in order. The count of steps is the run's own and is
 * said by how the run ended, so it is not made again here from the entries.
 */
export function foldLine(entries: TurnEntry[], t: StepTexts, lang: Language): string {
  const said: string[] = [];
  for (const entry of entries) {
    if (entry.kind !== "call") continue;
    const headline = callLine(entry, t, lang).headline;
    if (!said.includes(headline)) said.push(headline);
  }
  if (said.length === 0) return t.foldNoCalls;
  const named = said.slice(0, FOLD_NAMED).map((h, i) => (i === 0 ? h : uncap(h)));
  return named.join(", ") + (said.length > FOLD_NAMED ? t.foldMore(said.length - FOLD_NAMED) : "");
}
