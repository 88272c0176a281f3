import { useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage } from "../../components/ui";
import { commands, type PersonalRecoverySetupResponse, type TenantFactSummary } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { settleBare, useLoad } from "../../lib/use-load";
import { usePersonalScopeId } from "../connect/WhatsApp";
import { CurrentPasswordField } from "./CurrentPasswordField";
import { passkeyProblem, recoveryProblem, type PasskeyProblem, type RecoveryProblem } from "./personal-failures";
import { recoveryTexts } from "./recovery-texts";
import { FailureText } from "../../components/FailureText";

type Texts = (typeof recoveryTexts)["en"];

/** The personal workspace's recovery code, and passkey recovery where this computer has passkeys. */
export function RecoverySection() {
  const scopeId = usePersonalScopeId();
  return <Recovery scopeId={scopeId} />;
}

export function Recovery({ scopeId }: { scopeId: string | null }) {
  const t = useTexts(recoveryTexts);
  return (
    <section id="settings-recovery">
      <Card title={t.title}>
        {scopeId ? (
          <div className="stack">
            <p className="muted">{t.body}</p>
            <RecoveryCode key={scopeId} scopeId={scopeId} />
            <PasskeyRecovery key={`passkey-${scopeId}`} scopeId={scopeId} />
          </div>
        ) : (
          <p className="muted">{t.noPersonal}</p>
        )}
      </Card>
    </section>
  );
}

function recoveryProblemText(t: Texts, problem: RecoveryProblem): string {
  return { wrongPassword: t.wrongPassword, unsupported: t.unsupported, signedOut: t.signedOut, other: t.other }[problem];
}

function RecoveryCode({ scopeId }: { scopeId: string }) {
  const t = useTexts(recoveryTexts);
  const c = useTexts(common);
  const [round, setRound] = useState(0);
  const facts = useLoad(() => commands.tenantFactSummary(scopeId), [scopeId, round]);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // The one-time reveal lives only in this state: it is never stored and cannot be read again.
  const [revealed, setRevealed] = useState<PersonalRecoverySetupResponse | null>(null);
  const [copied, setCopied] = useState<"copied" | "failed" | null>(null);
  const [hidden, setHidden] = useState(false);

  const known: TenantFactSummary | null = facts.state === "ok" ? facts.data : null;
  const hasCode = known?.has_personal_recovery === true;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!password.trim()) {
      setProblem(t.blank);
      return;
    }
    setBusy(true);
    setProblem(null);
    setHidden(false);
    setCopied(null);
    try {
      const answer = await commands.personalRecoverySetup(scopeId, password);
      if (answer.status === "ok") {
        setPassword("");
        setRevealed(answer.data);
        setRound((n) => n + 1);
      } else setProblem(recoveryProblemText(t, recoveryProblem(answer.error)));
    } catch (err) {
      setProblem(recoveryProblemText(t, recoveryProblem(errorText(err))));
    } finally {
      setBusy(false);
    }
  };

  const copy = (code: string) => {
    const writing = navigator.clipboard?.writeText(code);
    if (!writing) {
      setCopied("failed");
      return;
    }
    writing.then(() => setCopied("copied")).catch(() => setCopied("failed"));
  };

  return (
    <div className="stack">
      {facts.state === "error" ? (
        <ErrorMessage text={facts.error} sentence={t.factsFailed} onRetry={facts.retry} retryLabel={c.tryAgain} />
      ) : known ? (
        <p data-testid="recovery-state">
          {hasCode ? t.hasCode : t.noCode} {known.has_passkey_recovery === true && t.passkeyOn}
        </p>
      ) : null}
      {revealed ? (
        <div className="stack recovery-reveal" role="status" aria-label={t.shownOnce}>
          <p>
            <strong>{t.shownOnce}</strong>
          </p>
          <p>{revealed.personal_recovery_disclosure}</p>
          <code className="recovery-code" data-testid="recovery-code">
            {revealed.personal_recovery_code}
          </code>
          <div className="row">
            <Button onClick={() => copy(revealed.personal_recovery_code)}>{t.copy}</Button>
            <Button
              kind="primary"
              onClick={() => {
                setRevealed(null);
                setCopied(null);
                setHidden(true);
              }}
            >
              {t.stored}
            </Button>
          </div>
          {copied && <p className="muted">{copied === "copied" ? t.copied : t.copyFailed}</p>}
        </div>
      ) : (
        <form className="stack" onSubmit={(e) => void submit(e)} aria-label={hasCode ? t.rotate : t.setUp}>
          <CurrentPasswordField
            id="settings-recovery-password"
            label={t.password}
            value={password}
            problem={problem}
            onChange={setPassword}
            onEdited={() => setProblem(null)}
          />
          <div>
            <Button kind="primary" type="submit" busy={busy}>
              {hasCode ? t.rotate : t.setUp}
            </Button>
          </div>
          {hidden && <p className="muted">{t.hidden}</p>}
        </form>
      )}
    </div>
  );
}

function passkeyProblemText(t: Texts, problem: PasskeyProblem): string {
  return {
    unavailable: t.passkeyUnavailable,
    locked: t.passkeyLocked,
    cancelled: t.passkeyCancelled,
    unsupported: t.passkeyUnsupported,
    other: t.passkeyOther,
  }[problem];
}

function PasskeyRecovery({ scopeId }: { scopeId: string }) {
  const t = useTexts(recoveryTexts);
  const c = useTexts(common);
  const available = useLoad(() => settleBare(() => commands.personalPasskeyRecoveryAvailable()), []);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  // A failed check is said with its Try again: hiding the section would read as "no passkeys here".
  if (available.state === "error")
    return (
      <div className="stack">
        <h3>{t.passkeyTitle}</h3>
        <ErrorMessage text={available.error} sentence={t.passkeyCheckFailed} onRetry={available.retry} retryLabel={c.tryAgain} />
      </div>
    );
  if (available.state !== "ok") return null;

  const add = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      const answer = await commands.personalPasskeyRecoverySetup(scopeId);
      if (answer.status === "ok")
        setOutcome(answer.data.has_passkey_recovery ? { ok: true, text: t.passkeyAdded } : { ok: false, text: t.passkeyOther });
      else setOutcome({ ok: false, text: passkeyProblemText(t, passkeyProblem(answer.error)) });
    } catch (e) {
      setOutcome({ ok: false, text: passkeyProblemText(t, passkeyProblem(errorText(e))) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack">
      <h3>{t.passkeyTitle}</h3>
      {available.data ? (
        <div>
          <Button busy={busy} onClick={() => void add()}>
            {t.passkeyAdd}
          </Button>
        </div>
      ) : (
        <p className="muted">{t.passkeyUnavailable}</p>
      )}
      {outcome && <p role={outcome.ok ? "status" : "alert"}><FailureText text={outcome.text} /></p>}
    </div>
  );
}
