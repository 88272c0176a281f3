import { useEffect, useState } from "react";
import { useLocale, useTexts, type Language } from "../../i18n/locale";
import type { AgentStep } from "./steps";
import { agentDeskTexts } from "./texts";
import { callWords } from "./tool-words";

// What a running run waits on, read from the steps it has streamed so far: a run that is slow
// says where it is, so the member can tell it from one that has stopped answering.

export type RunWait =
  | { kind: "memory" }
  | { kind: "model" }
  | { kind: "answer" }
  | { kind: "tool"; does: string };

/** The step the run is on now, given its steps so far and how many consent questions are open. */
export function runWait(steps: readonly AgentStep[], openCards: number, lang: Language): RunWait {
  if (openCards > 0) return { kind: "answer" };
  const last = steps.at(-1);
  // A run looks in memory before its first model turn.
  if (!last) return { kind: "memory" };
  switch (last.type) {
    case "tool_call":
      if (last.decision === "deny") return { kind: "model" };
      return last.tool === "recall" ? { kind: "memory" } : { kind: "tool", does: callWords(last.tool, last.input, lang).does };
    // The question was answered and nothing has come since: the tool it asked about is running.
    case "consent_requested":
      return { kind: "tool", does: callWords(last.tool, last.input, lang).does };
    default:
      return { kind: "model" };
  }
}

/** Seconds as the member reads them: "42 s", "1 min 25 s". */
export function elapsedWords(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  const rest = seconds % 60;
  return rest === 0 ? `${Math.floor(seconds / 60)} min` : `${Math.floor(seconds / 60)} min ${rest} s`;
}

/** The line under a running turn: what it waits on, and for how long, counted each second. */
export function RunWaiting({ steps, openCards }: { steps: readonly AgentStep[]; openCards: number }) {
  const t = useTexts(agentDeskTexts);
  const { language } = useLocale();
  const wait = runWait(steps, openCards, language);
  // The count starts over whenever the run moves to another step.
  const at = `${steps.length}/${openCards}`;
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [at]);
  const what =
    wait.kind === "memory" ? t.waitMemory
    : wait.kind === "model" ? t.waitModel
    : wait.kind === "answer" ? t.waitAnswer
    : t.waitTool(wait.does);
  return <p className="muted agent-wait">{t.waitFor(what, elapsedWords(seconds))}</p>;
}
