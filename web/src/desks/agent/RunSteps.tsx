import { useLocale } from "../../i18n/locale";
import { stepLine, type StepLine } from "./step-lines";
import { stepTexts, type StepTexts } from "./step-texts";
import type { SettledConsent, RunSteps as Run } from "./steps";
import { callWords } from "./tool-words";

export function StepItem({ line }: { line: StepLine }) {
  return (
    <div className={`agent-step${line.tone ? ` agent-step-${line.tone}` : ""}`}>
      <strong>{line.headline}</strong>
      {/* Step texts are the model's and the tools' words: shown as text, never as markup. */}
      {line.body ? <pre className="agent-step-body">{line.body}</pre> : null}
      {line.nested ? (
        <div className="agent-step-nested">
          <StepItem line={line.nested} />
        </div>
      ) : null}
    </div>
  );
}

function settledText(s: SettledConsent, t: StepTexts): string {
  switch (s.outcome) {
    case "allowed_once":
      return t.allowedOnce;
    case "allowed_for_run":
      return t.allowedForRun;
    case "denied":
      return t.denied;
    case "not_landed":
      return t.notLanded;
  }
}

/** A run's settled consent answers and its steps, as they arrived. */
export function RunStepsView({ run }: { run: Run }) {
  const { language } = useLocale();
  const t = stepTexts[language];
  return (
    <>
      {run.settled.map((s) => (
        <p key={s.request.request_id} role="status" className="agent-consent-settled">
          {t.settled(callWords(s.request.tool, s.request.input, language).to, settledText(s, t))}
        </p>
      ))}
      <section aria-label={t.stepsTitle}>
        <h3>{t.stepsTitle}</h3>
        {run.steps.length === 0 ? (
          <p className="muted">{t.noSteps}</p>
        ) : (
          <ol className="list agent-steps">
            {run.steps.map((s, i) => (
              <li key={i} className="list-row">
                <StepItem line={stepLine(s, t, language)} />
              </li>
            ))}
          </ol>
        )}
      </section>
    </>
  );
}
