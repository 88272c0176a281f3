import { Button } from "../../components/ui";
import type { ConsentAnswer } from "../../generated/commands";
import { useLocale } from "../../i18n/locale";
import { consentChoices } from "./review";
import { readConsentAsk, runScope } from "./refusals";
import { plainReason } from "./step-lines";
import { stepTexts } from "./step-texts";
import type { ConsentCard as Card_ } from "./steps";
import { callWords } from "./tool-words";
import { consentPreview, type ConsentPreview } from "./consent-preview";
import type { StepTexts } from "./step-texts";

function preview(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

/** What the call would do in words: the file's text, the change, or the command line. */
function Preview({ preview, t }: { preview: ConsentPreview; t: StepTexts }) {
  switch (preview.kind) {
    case "write":
      return (
        <figure className="consent-preview">
          <figcaption>{t.previewWrite}</figcaption>
          {preview.text === "" ? <p className="muted">{t.previewEmpty}</p> : <pre>{preview.text}</pre>}
        </figure>
      );
    case "change":
      return (
        <figure className="consent-preview">
          <figcaption>{t.previewChange}</figcaption>
          <pre className="consent-diff">
            {preview.lines.map((line, i) => (
              <span key={i} className={`diff-${line.mark}`}>
                {line.mark === "gone" ? <span className="visually-hidden">{t.diffGone}</span> : line.mark === "added" ? <span className="visually-hidden">{t.diffAdded}</span> : null}
                {`${line.mark === "gone" ? "-" : line.mark === "added" ? "+" : " "} ${line.text}\n`}
              </span>
            ))}
          </pre>
        </figure>
      );
    case "command":
      return (
        <figure className="consent-preview">
          <figcaption>{t.previewCommand}</figcaption>
          <pre>
            <code>{preview.line}</code>
          </pre>
        </figure>
      );
    case "none":
      return null;
  }
}

/** One open consent question: what the agent wants to do, why it asks, and the answers it takes. */
export function ConsentCard({ card, onAnswer }: { card: Card_; onAnswer: (answer: ConsentAnswer) => void }) {
  const { language } = useLocale();
  const t = stepTexts[language];
  const r = card.request;
  const words = callWords(r.tool, r.input, language);
  const asks = readConsentAsk(r.reason);
  const choices = consentChoices(r);
  const shown = consentPreview(r.tool, r.input);
  const label: Record<ConsentAnswer, string> = { allow_once: t.allowOnce, allow_for_run: t.allowForRun, deny: t.deny };
  return (
    <section className="card agent-consent" role="group" aria-label={t.cardTitle}>
      <h3>{t.cardTitle}</h3>
      <p>{t.cardWants(words.to)}</p>
      <p>{asks.kind === "other" ? plainReason(asks.text, language) : t.ask(asks.kind)}</p>
      <p className="muted">{t.cardTool(words.name)}</p>
      {r.send ? <p role="note">{t.cardSend}</p> : null}
      <Preview preview={shown} t={t} />
      {/* The exact input, for whoever wants it; what it means is said above when it can be. */}
      <details open={shown.kind === "none"}>
        <summary>{t.cardInput}</summary>
        <pre>{preview(r.input)}</pre>
      </details>
      {r.staged !== null ? (
        <details open>
          <summary>{t.cardStaged}</summary>
          <pre>{preview(r.staged)}</pre>
        </details>
      ) : null}
      {choices.includes("allow_for_run") ? <p className="field-hint">{t.scope(runScope(r.consent_key))}</p> : null}
      <div className="row">
        {choices.map((answer) => (
          <Button
            key={answer}
            kind={answer === "deny" ? "danger" : answer === "allow_once" ? "primary" : "secondary"}
            disabled={card.answering}
            onClick={() => onAnswer(answer)}
          >
            {label[answer]}
          </Button>
        ))}
      </div>
    </section>
  );
}
