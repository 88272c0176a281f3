import type { ReactNode, Ref } from "react";
import { FailureDetails } from "../../components/ui";
import { MarkedSentence } from "../../components/MarkedSentence";
import { useTexts } from "../../i18n/locale";
import { MarkdownView } from "../../pages/docs/MarkdownView";
import { RunStepsView } from "./RunSteps";
import { useRunEnding } from "./run-ending";
import type { AgentStep, RunSteps } from "./steps";
import { threadFoundSomething, type ThreadTurn } from "./thread-turns";
import { endedText, threadsTexts } from "./threads-texts";
import { turnSteps } from "./turn-steps";

/**
 * One turn of the conversation: what was asked, the work folded into one line, the answer as
 * formatted text, then how the turn ended. `children` sit between the work and the answer (a live
 * turn's questions and its stop); `ending` is the turn's failure text, which the steps leave out.
 */
export function TurnView({
  n,
  task,
  run,
  answer,
  ending = null,
  children,
  footer,
  articleRef,
  before = null,
}: {
  n: number;
  task: string;
  run: RunSteps;
  /** The answer to show; none takes the steps' own answer, if they gave one. */
  answer?: string | null;
  ending?: string | null;
  children?: ReactNode;
  footer?: ReactNode;
  articleRef?: Ref<HTMLElement>;
  /** The steps of the turn before this one, when there is one. */
  before?: AgentStep[] | null;
}) {
  const t = useTexts(threadsTexts);
  const shown = answer ?? turnSteps(run.steps).answer;
  return (
    <article ref={articleRef} className="stack thread-turn" aria-label={t.turn(n)}>
      <div className="turn-question">
        <span className="muted">{t.youAsked}</span>
        <p>{task}</p>
      </div>
      {/* A look in memory that found nothing is said by the first turn only, the route when it changes. */}
      <RunStepsView run={run} ending={ending} quietMemory={n > 1} before={before} />
      {children}
      {shown !== null && shown.trim() !== "" ? (
        <div className="turn-answer" aria-label={t.answer}>
          <MarkdownView text={shown} rawHtml="text" />
        </div>
      ) : null}
      {footer}
    </article>
  );
}

/** A turn's failure as its sentence, the back end's own words folded under it for support. */
export function TurnFailure({ text }: { text: string }) {
  const failure = useRunEnding()(text);
  return (
    <div className="turn-ending" role="alert">
      <p>
        <MarkedSentence text={failure.sentence} />
      </p>
      {failure.details ? <FailureDetails text={failure.details} /> : null}
    </div>
  );
}

/** How a kept turn ended, said once: a failure's sentence, else the ending in a quiet line. */
function KeptEnding({ turn }: { turn: ThreadTurn }) {
  const t = useTexts(threadsTexts);
  const said = turn.detail !== null && turn.detail.trim() !== "" ? turn.detail : null;
  if (turn.ended === "completed") return <p className="muted turn-ending">{said !== null ? <MarkedSentence text={said} /> : endedText(turn.ended, t)}</p>;
  return said !== null ? <TurnFailure text={said} /> : <p className="turn-ending">{endedText(turn.ended, t)}</p>;
}

/**
 * The thread as a conversation, oldest turn first: its kept turns, then the turn this panel is
 * running or has just run. Nothing shows while the thread has no turn.
 */
export function ThreadView({
  turns,
  current = null,
  currentSteps = [],
  hint = true,
}: {
  turns: ThreadTurn[];
  current?: ReactNode;
  /** The steps of the turn `current` shows, which say whether the thread found anything yet. */
  currentSteps?: AgentStep[];
  hint?: boolean;
}) {
  const t = useTexts(threadsTexts);
  if (turns.length === 0 && current === null) return null;
  return (
    <section className="stack thread-view" aria-label={t.threadTitle}>
      <h3>{t.threadTitle}</h3>
      {turns.map((turn, i) => (
        <TurnView
          key={turn.runId}
          n={i + 1}
          before={i > 0 ? turns[i - 1].steps : null}
          task={turn.task}
          run={{ steps: turn.steps, cards: [], settled: [] }}
          answer={turn.answer}
          ending={turn.ended === "completed" ? null : turn.detail}
          footer={<KeptEnding turn={turn} />}
        >
          {turn.stepsDropped > 0 ? <p className="muted">{t.stepsNotKept(turn.stepsDropped)}</p> : null}
        </TurnView>
      ))}
      {current}
      {hint ? <p className="muted">{threadFoundSomething(turns, currentSteps) ? t.followUpHint : t.freshHint}</p> : null}
    </section>
  );
}
