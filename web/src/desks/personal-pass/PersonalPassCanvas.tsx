import { useState, type FormEvent } from "react";
import { Button, Card } from "../../components/ui";
import { commands, type PersonalPass } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { passPieces } from "../../pages/brief/brief-model";
import { personalFailure, type PersonalFailure } from "../personal-errors";
import { passTexts } from "./pass-texts";

const citeId = (ref: string) => `cite-${ref}`;

function Reading({ pass }: { pass: PersonalPass }) {
  const t = useTexts(passTexts);
  const citations = pass.citations ?? [];
  if (pass.reason === "no_readings")
    return (
      <div className="stack" data-testid="pass-no-readings">
        <p className="muted">{t.noReadings}</p>
        <a href="/agents/daily-journal/">{t.writeEntry}</a>
      </div>
    );
  const refs = new Set(citations.map((c) => c.ref));
  return (
    <div className="stack" data-testid="pass-reading">
      {pass.degraded && <p className="notice">{t.degraded}</p>}
      <p className="pass-text" data-testid="pass-text">
        {passPieces(pass.text, refs).map((piece, i) =>
          "ref" in piece ? (
            <a key={i} href={`#${citeId(piece.ref)}`} className="cite-marker" data-ref={piece.ref}>
              [{piece.ref}]
            </a>
          ) : (
            <span key={i}>{piece.text}</span>
          ),
        )}
      </p>
      {(pass.voice_warnings ?? []).length > 0 && (
        <div className="notice" data-testid="pass-voice-warnings">
          <p>{t.voiceWarnings}</p>
          <ul className="plain-list">
            {(pass.voice_warnings ?? []).map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </div>
      )}
      {citations.length > 0 && (
        <div>
          <h4>{t.citations}</h4>
          <div className="row">
            {citations.map((c) => (
              <span key={c.ref} id={citeId(c.ref)} className="chip" data-testid="pass-citation">
                {t.citation(c.floor, c.ts)}
              </span>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

type Outcome = { pass: PersonalPass } | { failure: PersonalFailure } | null;

/** One personal pass over the member's journal, with an optional brief to steer it. */
export function PersonalPassCanvas({ scopeId, kind }: { scopeId: string; kind: string }) {
  const t = useTexts(passTexts);
  const [brief, setBrief] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const run = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    const answer = await commands
      .personalPassRun(scopeId, kind, brief.trim() === "" ? null : brief)
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    setBusy(false);
    setOutcome(answer.status === "ok" ? { pass: answer.data } : { failure: personalFailure(answer.error, "invalid request: ") });
  };
  return (
    <Card title={t.title(kind)}>
      <form className="stack" onSubmit={(e) => void run(e)}>
        <div className="field">
          <label htmlFor={`pass-brief-${kind}`}>{t.brief}</label>
          <textarea id={`pass-brief-${kind}`} rows={3} value={brief} onChange={(e) => setBrief(e.target.value)} />
        </div>
        <div className="row">
          <Button kind="primary" type="submit" busy={busy}>
            {busy ? t.running : t.run}
          </Button>
        </div>
      </form>
      {outcome && "pass" in outcome && <Reading pass={outcome.pass} />}
      {outcome && "failure" in outcome && (
        <p className="notice" role="alert" data-testid="pass-failed" data-kind={outcome.failure.kind}>
          {outcome.failure.kind === "refused"
            ? t.refused(outcome.failure.detail)
            : outcome.failure.kind === "locked"
              ? t.locked
              : t.unavailable}
        </p>
      )}
    </Card>
  );
}
