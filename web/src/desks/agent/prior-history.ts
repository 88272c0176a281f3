import type { PriorHistoryEntry } from "../../generated/commands";
import type { AgentStep } from "./steps";
import { readsClientConversation, type NativeSession, type RunSettings, type ThreadTurn, type TurnEnd } from "./thread-turns";

// What a follow-up tells the run about the thread's earlier turns: each tool call with what it
// returned, and how each turn ended, led by the question the turn answered. An entry holds only an
// action or an answer, so the question rides in the answer's text, labelled, where a stored thread
// and every reader of the two kinds still take it. The back end reads only the newest 512 entries.

export const PRIOR_HISTORY_CAP = 512;

/** What the thread knows when its next turn starts. */
export interface ThreadSoFar {
  turns: ThreadTurn[];
  /** An earlier turn read a client's conversation, even one no longer kept. */
  clientRead: boolean;
  native: NativeSession | null;
}

/** A thread open on a desk. */
export interface OpenThread extends ThreadSoFar {
  id: string;
  /** What its latest turn ran with, when that was kept. */
  settings?: RunSettings | null;
}

function inputText(input: unknown): string {
  // A kept input past the cap is already its cut JSON text.
  if (typeof input === "string") return input;
  try {
    return JSON.stringify(input) ?? "{}";
  } catch {
    return "{}";
  }
}

/**
 * The tool calls of one turn's steps, in order. A result or a refusal takes the input of the call
 * announced just before it for the same tool; one that came without a call (an unknown tool, a
 * repeated call) has none. A sub-agent's steps are its own and stay out.
 */
export function actionsOf(steps: AgentStep[]): PriorHistoryEntry[] {
  const out: PriorHistoryEntry[] = [];
  let called: { tool: string; input: unknown } | null = null;
  for (const step of steps) {
    if (step.type === "tool_call") called = { tool: step.tool, input: step.input };
    else if (step.type === "tool_result" || step.type === "blocked") {
      const input = called !== null && called.tool === step.tool ? inputText(called.input) : "";
      const observation = step.type === "tool_result" ? step.observation : `BLOCKED: ${step.reason}`;
      out.push({ kind: "action", tool: step.tool, input, observation });
      called = null;
    }
  }
  return out;
}

/**
 * A turn's answer entry: the question, then how the turn ended. Written for the model, so in one
 * language whatever the page's; a turn without a question (none was kept) gives the ending alone.
 */
export function answerText(question: string, ending: string): string {
  const asked = question.trim();
  return asked === "" ? ending : `The member asked:\n${asked}\n\nHow the turn ended:\n${ending}`;
}

/** The thread's earlier turns as the run reads them, oldest first, at most the newest 512. */
export function priorHistory(turns: ThreadTurn[], ended: (end: TurnEnd) => string): PriorHistoryEntry[] {
  const entries: PriorHistoryEntry[] = [];
  for (const turn of turns) {
    entries.push(...actionsOf(turn.steps));
    entries.push({ kind: "answer", text: answerText(turn.task, turn.answer ?? turn.detail ?? ended(turn.ended)) });
  }
  return entries.slice(-PRIOR_HISTORY_CAP);
}

/** Whether the thread's next run starts in the lockdown after a client read. */
export function carriesClientRead(thread: ThreadSoFar): boolean {
  return thread.clientRead || thread.turns.some((turn) => readsClientConversation(turn.steps));
}
