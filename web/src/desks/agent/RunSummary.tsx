import { useState } from "react";
import { Button } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { agentDeskTexts } from "./texts";
import { changeMark, revertOffered, revertState, type AgentRunResult, type FileChange, type RevertState } from "./review";
import { settled } from "../../lib/settled";
import { FailureDetails } from "../../components/ui";
import { MarkedSentence } from "../../components/MarkedSentence";
import { useRunEnding } from "./run-ending";

type Texts = (typeof agentDeskTexts)["en"];

/** One changed file: its mark, before and after, and its undo. */
export function ChangeRow({ runId, change }: { runId: string; change: FileChange }) {
  const t = useTexts(agentDeskTexts);
  const [state, setState] = useState<RevertState>({ kind: "idle" });
  const mark = changeMark(change);
  const markText = { new: t.markNew, edited: t.markEdited, deleted: t.markDeleted, unknown: t.markUnknown }[mark];
  const revert = async () => {
    if (state.kind === "reverting" || state.kind === "reverted") return;
    setState({ kind: "reverting" });
    setState(revertState(await settled(() => commands.agentRevertFile(runId, change.path))));
  };
  return (
    <li className="list-row agent-change" aria-label={change.path}>
      <div>
        <code>{change.path}</code> <span className={`tag tag-${mark}`}>{markText}</span>
      </div>
      {mark === "unknown" ? (
        <p className="muted">{t.unknownNoUndo}</p>
      ) : (
        <details>
          <summary>
            {t.before} / {t.after}
          </summary>
          <div className="row">
            <figure>
              <figcaption>{t.before}</figcaption>
              <pre>{change.before ?? t.nothingBefore}</pre>
            </figure>
            <figure>
              <figcaption>{t.after}</figcaption>
              <pre>{change.deleted ? t.nothingAfter : change.after}</pre>
            </figure>
          </div>
        </details>
      )}
      {revertOffered(change) ? (
        <Button busy={state.kind === "reverting"} disabled={state.kind === "reverted"} onClick={() => void revert()}>
          {state.kind === "reverting" ? t.reverting : t.revert}
        </Button>
      ) : null}
      {state.kind === "reverted" ? <p role="status">{t.reverted}</p> : null}
      {state.kind === "refused" ? <p role="alert">{t.refused(state.sentence)}</p> : null}
    </li>
  );
}

function stopText(result: AgentRunResult, t: Texts): string {
  switch (result.stop_reason) {
    case "completed":
      return t.stopCompleted;
    case "max_steps":
      return t.stopMaxSteps;
    case "model_error":
      return t.stopModelError;
    case "source_error":
      return t.stopSourceError;
    case "cancelled":
      return t.stopCancelled;
    case "stuck":
      return t.stopStuck;
  }
}

/** The run's ending as its sentence. */
function EndingText({ text }: { text: string }) {
  return <MarkedSentence text={useRunEnding()(text).sentence} />;
}

/** The back end's own words under a sentence made of them, folded away for support. */
function RawDetails({ text }: { text: string }) {
  const details = useRunEnding()(text).details;
  return details ? <FailureDetails text={details} /> : null;
}

/** How a run ended: its sentence, what it changed with each change's undo, steers it never read. The answer is the turn's. */
export function RunSummary({ runId, result }: { runId: string; result: AgentRunResult }) {
  const t = useTexts(agentDeskTexts);
  const changes = result.file_changes ?? [];
  const steers = result.undrained_steers ?? [];
  return (
    <section className="stack" aria-label={t.summaryTitle}>
      <h3>{t.summaryTitle}</h3>
      {/* The honest sentence, when there is one, says more than the bare reason. */}
      <p role="status">
        {result.stop_detail !== null ? <EndingText text={result.stop_detail} /> : stopText(result, t)}{" "}
        {/* A run that ended before its first step has no count worth reading. */}
        {result.steps_taken > 0 ? <span className="muted">{t.stepsTaken(result.steps_taken)}</span> : null}
      </p>
      {result.stop_detail !== null ? <RawDetails text={result.stop_detail} /> : null}
      {result.used_fallback ? <p className="muted">{t.usedFallback}</p> : null}
      {result.native?.usage_limit ? <p className="muted">{t.usageLimit}</p> : null}
      {steers.length > 0 ? (
        <div>
          <p>{t.unreadSteers}</p>
          <ul className="list">
            {steers.map((s, i) => (
              <li key={i} className="list-row">
                {s}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {changes.length > 0 ? (
        <section aria-label={t.changesTitle}>
          <h4>{t.changesTitle}</h4>
          <ul className="list">
            {changes.map((c) => (
              <ChangeRow key={c.path} runId={runId} change={c} />
            ))}
          </ul>
        </section>
      ) : null}
    </section>
  );
}

