import { useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { whileBusy } from "../../lib/settled";
import { connectors, type ConnectorRequestOutcome } from "../../onboarding/connectors";
import { requestTexts } from "./connector-texts";
import { ConnectWishes } from "./ConnectWishes";
import { useControlTenant } from "./workspaces";

/** Asks for a connector the catalogue lacks. */
export function ConnectorRequestForm({ tenantId }: { tenantId: string }) {
  const t = useTexts(requestTexts);
  const c = useTexts(common);
  const [source, setSource] = useState("");
  const [job, setJob] = useState("");
  const [authModel, setAuthModel] = useState("");
  const [displayName, setDisplayName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<ConnectorRequestOutcome | null>(null);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setOutcome(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await connectors.requestSubmit(tenantId, {
        source: source.trim(),
        job_to_be_done: job.trim(),
        auth_model: authModel.trim() || null,
        display_name: displayName.trim() || null,
      });
      if (answer.status === "error") setError(answer.error);
      else {
        setOutcome(answer.data);
        if (!answer.data.already_available) {
          setSource("");
          setJob("");
          setAuthModel("");
          setDisplayName("");
        }
      }
    });
  };

  return (
    <form className="stack connector-request" onSubmit={(e) => void submit(e)}>
      <TextField id="request-source" label={t.source} hint={t.sourceHint} value={source} onChange={(e) => setSource(e.target.value)} />
      <TextField id="request-job" label={t.job} hint={t.jobHint} value={job} onChange={(e) => setJob(e.target.value)} />
      <TextField id="request-auth" label={t.authModel} value={authModel} onChange={(e) => setAuthModel(e.target.value)} />
      <TextField id="request-name" label={t.displayName} value={displayName} onChange={(e) => setDisplayName(e.target.value)} />
      <Button type="submit" kind="primary" busy={busy} disabled={source.trim() === "" || job.trim() === ""}>
        {t.send}
      </Button>
      {outcome && <p role="status">{outcome.already_available ? t.alreadyAvailable : t.sent(outcome.manifest_status ?? t.noStatus)}</p>}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </form>
  );
}

export function ConnectorRequestSection() {
  const t = useTexts(requestTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-request">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <ConnectorRequestForm key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
        <ConnectWishes />
      </Card>
    </section>
  );
}
