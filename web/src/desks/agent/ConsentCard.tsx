import { Button } from "../../components/ui";
import type { ConsentAnswer } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { agentDeskTexts } from "./texts";
import { consentChoices } from "./review";
import type { ConsentCard as Card_ } from "./steps";

function preview(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

/** One open consent question with its answers. */
export function ConsentCard({ card, onAnswer }: { card: Card_; onAnswer: (answer: ConsentAnswer) => void }) {
  const t = useTexts(agentDeskTexts);
  const r = card.request;
  const label: Record<ConsentAnswer, string> = { allow_once: t.allowOnce, allow_for_run: t.allowForRun, deny: t.deny };
  return (
    <section className="card agent-consent" role="group" aria-label={t.cardTitle}>
      <h3>{t.cardTitle}</h3>
      <p>{r.reason}</p>
      <p className="muted">{t.cardTool(r.tool)}</p>
      {r.send ? <p role="note">{t.cardSend}</p> : null}
      <details open>
        <summary>{t.cardInput}</summary>
        <pre>{preview(r.input)}</pre>
      </details>
      {r.staged !== null ? (
        <details open>
          <summary>{t.cardStaged}</summary>
          <pre>{preview(r.staged)}</pre>
        </details>
      ) : null}
      <div className="row">
        {consentChoices(r).map((answer) => (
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

