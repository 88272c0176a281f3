import { useTexts } from "../../i18n/locale";
import { RunStepsView } from "./RunSteps";
import type { ThreadTurn } from "./thread-turns";
import { endedText, threadsTexts } from "./threads-texts";

/** A thread's earlier turns, oldest first: what was asked, the steps as they were shown, the answer. */
export function ThreadView({ turns }: { turns: ThreadTurn[] }) {
  const t = useTexts(threadsTexts);
  if (turns.length === 0) return null;
  return (
    <section className="stack" aria-label={t.threadTitle}>
      <h3>{t.threadTitle}</h3>
      {turns.map((turn, i) => (
        <article key={turn.runId} className="stack" aria-label={t.turn(i + 1)}>
          <p>
            <strong>{t.youAsked}:</strong> <span style={{ whiteSpace: "pre-wrap" }}>{turn.task}</span>
          </p>
          {turn.stepsDropped > 0 ? <p className="muted">{t.stepsNotKept(turn.stepsDropped)}</p> : null}
          <RunStepsView run={{ steps: turn.steps, cards: [], settled: [] }} />
          <p>
            {endedText(turn.ended, t)}
            {turn.detail !== null && turn.detail !== "" ? ` ${turn.detail}` : ""}
          </p>
          {turn.answer !== null ? (
            <div aria-label={t.answer} style={{ whiteSpace: "pre-wrap" }}>
              {turn.answer}
            </div>
          ) : null}
        </article>
      ))}
      <p className="muted">{t.followUpHint}</p>
    </section>
  );
}
