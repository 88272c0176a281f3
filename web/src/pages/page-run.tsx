import { useRef, useState, type FormEvent } from "react";
import { Button } from "../components/ui";
import { ConsentCard } from "../desks/agent/ConsentCard";
import { consentOutcome } from "../desks/agent/review";
import { stepLine } from "../desks/agent/step-lines";
import { stepTexts } from "../desks/agent/step-texts";
import { stepsReducer, type AgentStep, type StepsAction, type StepsState } from "../desks/agent/steps";
import { commands, type AgentRunRequest, type AgentRunResult, type ConsentAnswer } from "../generated/commands";
import { useLocale } from "../i18n/locale";
import { BackendEvents, useBackendEvent } from "../lib/events";
import { errorText, type Result } from "../lib/ipc";

// A run of an agent started from a page other than its desk (a wish's build, the brain's hand-off):
// its live steps from "agent://step", its consent questions and its answer.

export async function settled<T>(run: () => Promise<Result<T, string>>): Promise<Result<T, string>> {
  try {
    return await run();
  } catch (e) {
    return { status: "error", error: errorText(e) };
  }
}

export type PageRunEnd = {
  reply: Result<AgentRunResult, string>;
  /** The run's steps as they stood when its answer came, before React rendered the last of them. */
  steps: AgentStep[];
  startedAt: Date;
  finishedAt: Date;
};

export function usePageRun() {
  const [steps, setSteps] = useState<StepsState>({});
  const stepsNow = useRef<StepsState>({});
  const act = (action: StepsAction) => {
    stepsNow.current = stepsReducer(stepsNow.current, action);
    setSteps(stepsNow.current);
  };
  useBackendEvent(BackendEvents.agentStep, (payload) => act({ kind: "event", payload }));

  const run = async (req: AgentRunRequest): Promise<PageRunEnd> => {
    act({ kind: "started", runId: req.run_id });
    const startedAt = new Date();
    const reply = await settled(() => commands.agentRun(req));
    const finishedAt = new Date();
    act({ kind: "ended", runId: req.run_id });
    return { reply, steps: stepsNow.current[req.run_id]?.steps ?? [], startedAt, finishedAt };
  };
  const answer = async (runId: string, requestId: string, choice: ConsentAnswer) => {
    act({ kind: "answering", runId, requestId });
    const reply = await settled(() => commands.agentConsentAnswer(runId, requestId, choice));
    act({ kind: "answered", runId, requestId, outcome: consentOutcome(choice, reply) });
  };
  const cancel = (runId: string) => void settled(() => commands.agentCancel(runId));
  return { steps, run, answer, cancel };
}

/** The consent questions the run waits on, then its steps, one line each. */
export function PageRunSteps({
  runId,
  steps,
  label,
  onAnswer,
}: {
  runId: string | null;
  steps: StepsState;
  label: string;
  onAnswer: (runId: string, requestId: string, choice: ConsentAnswer) => void;
}) {
  const { language } = useLocale();
  const a = stepTexts[language];
  const run = runId !== null ? steps[runId] : undefined;
  if (!run || runId === null) return null;
  return (
    <>
      {run.cards.map((card) => (
        <ConsentCard key={card.request.request_id} card={card} onAnswer={(choice) => onAnswer(runId, card.request.request_id, choice)} />
      ))}
      {run.steps.length > 0 && (
        <ol className="list" aria-label={label}>
          {run.steps.map((s, i) => {
            // The answer is listed with its words; an answer with none is no step to read.
            if (s.type === "final" && s.text.trim() === "") return null;
            const line = stepLine(s, a, language);
            return (
              <li key={i} className="list-row">
                <span>{line.headline}</span>
                {s.type === "final" && <p className="page-run-answer">{line.body}</p>}
              </li>
            );
          })}
        </ol>
      )}
    </>
  );
}

/** The folder the run works in, its start and, while it runs, its stop and a line that it runs. */
export function PageRunForm({
  folder,
  onFolder,
  running,
  startDisabled,
  onStart,
  onStop,
  words,
}: {
  folder: string;
  onFolder: (folder: string) => void;
  running: boolean;
  startDisabled: boolean;
  onStart: (e: FormEvent) => void;
  onStop: () => void;
  words: { folder: string; start: string; stop: string; running: string };
}) {
  return (
    <>
      <form className="row" onSubmit={onStart}>
        <label>
          {words.folder}
          <input value={folder} onChange={(e) => onFolder(e.target.value)} disabled={running} />
        </label>
        <Button type="submit" kind="primary" busy={running} disabled={startDisabled}>
          {words.start}
        </Button>
        {running && (
          <Button kind="danger" onClick={onStop}>
            {words.stop}
          </Button>
        )}
      </form>
      {running && (
        <p className="muted" aria-busy="true">
          {words.running}
        </p>
      )}
    </>
  );
}
