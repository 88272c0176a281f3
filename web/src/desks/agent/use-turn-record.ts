import { useEffect, useRef } from "react";
import type { AgentRunResult } from "./review";
import type { AgentStep } from "./steps";
import { nativeSessionOf, turnOf } from "./thread-turns";
import type { EndedTurn } from "./use-desk-threads";

/** How a run ended as the run panel holds it: its answer, or the sentence of its failure. */
export type RunEnding = { runId: string; result: AgentRunResult } | { runId: string; failure: string };

/**
 * Keeps each ended run as a turn of the thread it was started in, told again whenever one of its
 * steps arrives after the answer (the step events and the answer travel apart).
 */
export function useTurnRecord(ending: RunEnding | null, steps: AgentStep[] | undefined, onTurnEnded?: (ended: EndedTurn) => void) {
  const runs = useRef(new Map<string, { threadId: string; task: string; at: Date }>());
  useEffect(() => {
    if (ending === null) return;
    const run = runs.current.get(ending.runId);
    if (!run) return;
    const turn = turnOf({ runId: ending.runId, task: run.task, steps: steps ?? [] }, ending, run.at);
    onTurnEnded?.({ threadId: run.threadId, turn, native: "result" in ending ? nativeSessionOf(ending.result) : null });
    // A turn is made of the ending and the steps; the listener may change without a new turn.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ending, steps]);
  return {
    started: (runId: string, threadId: string, task: string) => runs.current.set(runId, { threadId, task, at: new Date() }),
    answered: (runId: string) => {
      const run = runs.current.get(runId);
      if (run) run.at = new Date();
    },
  };
}
