import { useLocale, type Language } from "../../i18n/locale";
import { shownJson, stepLine, type StepLine } from "./step-lines";
import { stepTexts, type StepTexts } from "./step-texts";
import type { AgentStep, SettledConsent, RunSteps as Run } from "./steps";
import { callWords } from "./tool-words";
import { callLine, foldLine, sameRoutes, turnSteps, type TurnEntry } from "./turn-steps";

/** Text folded behind its own disclosure: a call's raw input, what came back. */
function Folded({ label, text }: { label: string; text: string }) {
  if (text.trim() === "") return null;
  return (
    <details className="agent-step-raw">
      <summary>{label}</summary>
      {/* The model's and the tools' words: shown as text, never as markup. */}
      <pre>{text}</pre>
    </details>
  );
}

export function StepItem({ line }: { line: StepLine }) {
  return (
    <div className={`agent-step${line.tone ? ` agent-step-${line.tone}` : ""}`}>
      <span className="agent-step-head">{line.headline}</span>
      {line.body ? <p className="agent-step-body">{line.body}</p> : null}
      {line.nested ? (
        <div className="agent-step-nested">
          <StepItem line={line.nested} />
        </div>
      ) : null}
    </div>
  );
}

/** A tool call with what came back for it, as one sentence. */
function CallItem({ call, t, lang }: { call: Extract<TurnEntry, { kind: "call" }>; t: StepTexts; lang: Language }) {
  const { headline, tone, body } = callLine(call, t, lang);
  return (
    <div className={`agent-step${tone ? ` agent-step-${tone}` : ""}`}>
      <span className="agent-step-head">{headline}</span>
      {body ? <p className="agent-step-body">{body}</p> : null}
      {call.input !== null ? <Folded label={t.callInput} text={shownJson(call.input)} /> : null}
      {call.result !== null ? <Folded label={t.callOutput} text={call.result.observation} /> : null}
    </div>
  );
}

function EntryItem({ entry, t, lang }: { entry: TurnEntry; t: StepTexts; lang: Language }) {
  switch (entry.kind) {
    case "call":
      return <CallItem call={entry} t={t} lang={lang} />;
    case "thinking":
      return (
        <p className="agent-thinking">
          <span className="agent-step-head">{t.thinking}</span> {entry.text}
        </p>
      );
    case "step":
      return <StepItem line={stepLine(entry.step, t, lang)} />;
  }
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

/**
 * A turn's work: the route it worked on said once, a look in memory that could not be made (the
 * answer goes without it), its settled consent answers, and its steps folded into one line that
 * says what it did and opens. The answer is the turn's and is shown by
 * the turn, not here; `ending` is the turn's failure text, which its steps do not repeat;
 * `quietMemory` leaves out a look in memory that found nothing (an earlier turn said it), and the
 * route is said only when it differs from the turn `before`'s.
 */
export function RunStepsView({
  run,
  ending = null,
  quietMemory = false,
  before = null,
}: {
  run: Run;
  ending?: string | null;
  quietMemory?: boolean;
  /** The steps of the turn before, whose route this turn does not say again when it is the same. */
  before?: AgentStep[] | null;
}) {
  const { language } = useLocale();
  const t = stepTexts[language];
  const { routes: own, entries, memoryMissed } = turnSteps(run.steps, ending, { quietMemory });
  const routes = before !== null && sameRoutes(own, turnSteps(before).routes) ? [] : own;
  return (
    <>
      {routes.map((r) => (
        <p key={`${r.model} ${r.provider}`} className="muted agent-route">
          {t.routed(r.model, t.provider(r.provider))}
        </p>
      ))}
      {memoryMissed !== null ? (
        <p role="note" className="muted agent-memory-missed">
          {stepLine(memoryMissed, t, language).headline}
        </p>
      ) : null}
      {run.settled.map((s) => (
        <p key={s.request.request_id} role="status" className="agent-consent-settled">
          {t.settled(callWords(s.request.tool, s.request.input, language).to, settledText(s, t))}
        </p>
      ))}
      {entries.length > 0 ? (
        <section aria-label={t.stepsTitle} className="agent-steps-fold">
          <details>
            <summary>{foldLine(entries, t, language)}</summary>
            <ol className="list agent-steps">
              {entries.map((entry, i) => (
                <li key={i} className="list-row">
                  <EntryItem entry={entry} t={t} lang={language} />
                </li>
              ))}
            </ol>
          </details>
        </section>
      ) : null}
    </>
  );
}
