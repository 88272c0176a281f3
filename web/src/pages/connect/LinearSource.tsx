import { Unplug } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, FailureDetails, TextField, useConfirm } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatWhen } from "../../lib/format";
import { errorText } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { linearSource, type LinearSourceStatus, type LinearValidateKeyOutcome } from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { linearTexts } from "./connector-texts";
import { linearCacheState, linearCredentialState, parseTeamKeys, saveLinear, teamKeyCheck } from "./linear-model";
import { useControlTenant } from "./workspaces";

type T = (typeof linearTexts)["en"];

function CacheLine({ status, t }: { status: LinearSourceStatus; t: T }) {
  const when = useFormatWhen();
  const cache = status.cache;
  const count = cache.issue_count ?? 0;
  switch (linearCacheState(cache)) {
    case "never-synced":
      return <p className="linear-cache">{t.neverSynced}</p>;
    case "first-sync-failed":
      return (
        <div className="linear-cache">
          <p>{t.firstSyncFailed(t.reason(cache.degrade!.failure_reason))}</p>
          {/* The runtime's own words are English and technical: kept folded away for support. */}
          {cache.degrade!.last_error.trim() && (
            <FailureDetails text={cache.degrade!.last_error} />
          )}
        </div>
      );
    case "healthy":
      return <p className="linear-cache">{t.healthy(String(count), when(cache.synced_at!))}</p>;
    case "stale":
      return <p className="linear-cache">{t.stale(String(count), when(cache.synced_at!), t.reason(cache.degrade!.failure_reason))}</p>;
  }
}

export function LinearBody({ tenantId }: { tenantId: string }) {
  const t = useTexts(linearTexts);
  const c = useTexts(common);
  const when = useFormatWhen();
  const [reload, setReload] = useState(0);
  const load = useLoad(() => linearSource.status(tenantId), [tenantId, reload]);
  const [key, setKey] = useState("");
  const [teamText, setTeamText] = useState<string | null>(null);
  const [maxIssues, setMaxIssues] = useState<string | null>(null);
  const [preview, setPreview] = useState<LinearValidateKeyOutcome | null>(null);
  const [busy, setBusy] = useState<"check" | "save" | "refresh" | "disconnect" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const confirm = useConfirm();

  const status = load.state === "ok" ? load.data : null;
  const teams = parseTeamKeys(teamText ?? (status?.config?.team_keys ?? []).join(", "));
  const limit = Number(maxIssues ?? String(status?.config?.max_issues ?? 200));
  const check = preview ? teamKeyCheck(teams, preview) : null;

  const act = async (kind: NonNullable<typeof busy>, work: () => Promise<void>) => {
    setBusy(kind);
    setError(null);
    setNote(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const checkKey = (e: FormEvent) => {
    e.preventDefault();
    void act("check", async () => {
      setPreview(null);
      const answer = await linearSource.validateKey(key);
      if (answer.status === "error") setError(answer.error);
      else setPreview(answer.data);
    });
  };

  const save = (apiKey: string | null) =>
    act("save", async () => {
      const outcome = await saveLinear(
        {
          configSet: (config) => linearSource.configSet(tenantId, config),
          credentialSet: (apiKey) => linearSource.credentialSet(tenantId, apiKey),
          refresh: () => linearSource.refresh(tenantId),
          status: () => linearSource.status(tenantId),
        },
        { enabled: true, team_keys: teams, max_issues: limit },
        apiKey,
      );
      if (!outcome.ok) {
        setError(outcome.error);
        return;
      }
      // The key is stored: nothing on this screen keeps it any longer.
      setKey("");
      setPreview(null);
      setNote(outcome.refreshError ?? (outcome.refresh ? t.refreshed(outcome.refresh.ok, String(outcome.refresh.issue_count ?? 0)) : null));
      setReload((n) => n + 1);
    });

  const refresh = () =>
    act("refresh", async () => {
      const answer = await linearSource.refresh(tenantId);
      if (answer.status === "error") setError(answer.error);
      else setNote(answer.data.status === "disabled" ? t.disabled : t.refreshed(answer.data.ok, String(answer.data.issue_count ?? 0)));
      setReload((n) => n + 1);
    });

  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectConfirm, action: t.disconnect }))) return;
    void act("disconnect", async () => {
      const answer = await linearSource.disconnect(tenantId);
      if (answer.status === "error") setError(answer.error);
      else setReload((n) => n + 1);
    });
  };

  return (
    <>
    {confirm.dialog}
    <LoadView load={load}>
      {(s) => {
        const credential = linearCredentialState(s.credential);
        return (
          <div className="stack linear-source">
            <p className="linear-credential">
              {credential === "none" ? t.noKey : credential === "re-enter" ? t.reenterKey : t.keySaved(s.credential.api_key_masked ?? "", s.credential.updated_at ? when(s.credential.updated_at) : "")}
            </p>
            {s.config && <p className="muted">{t.configLine(s.config.enabled ?? false, (s.config.team_keys ?? []).join(", "), String(s.config.max_issues ?? 200))}</p>}
            <CacheLine status={s} t={t} />

            <form className="stack" onSubmit={checkKey}>
              <TextField id="linear-key" type="password" autoComplete="off" label={t.keyField} hint={t.keyHint} value={key} onChange={(e) => {
                setKey(e.target.value);
                setPreview(null);
              }} />
              <TextField id="linear-teams" label={t.teamsField} hint={t.teamsHint} value={teamText ?? (s.config?.team_keys ?? []).join(", ")} onChange={(e) => setTeamText(e.target.value)} />
              <TextField id="linear-limit" type="number" min={1} max={250} label={t.limitField} value={maxIssues ?? String(s.config?.max_issues ?? 200)} onChange={(e) => setMaxIssues(e.target.value)} />
              <Button type="submit" busy={busy === "check"} disabled={key.trim().length === 0}>
                {t.checkKey}
              </Button>
            </form>

            {preview && (
              <div className="linear-preview" role="status">
                <p>{t.previewWorkspace(preview.workspace_name, preview.url_key)}</p>
                {preview.teams.length === 0 ? (
                  <p className="muted">{t.noTeams}</p>
                ) : (
                  <ul className="list">
                    {preview.teams.map((team) => (
                      <li key={team.key} className="list-row">
                        <strong>{team.key}</strong> <span className="muted">{team.name}</span>
                      </li>
                    ))}
                  </ul>
                )}
                {preview.truncated && <p className="muted">{t.truncated}</p>}
                {check && check.foreign.length > 0 && (
                  <p role="alert">{t.wrongWorkspace(preview.workspace_name, check.foreign.join(", "), preview.teams.map((x) => x.key).join(", "))}</p>
                )}
                {check && check.unverified.length > 0 && <p className="muted">{t.unverified(check.unverified.join(", "))}</p>}
                <Button kind="primary" busy={busy === "save"} disabled={(check?.foreign.length ?? 0) > 0} onClick={() => void save(key)}>
                  {t.save}
                </Button>
              </div>
            )}

            {credential !== "none" && (
              <div className="row">
                {credential === "saved" && key.trim() === "" && (
                  <Button busy={busy === "save"} onClick={() => void save(null)}>
                    {t.saveSettings}
                  </Button>
                )}
                <Button busy={busy === "refresh"} onClick={() => void refresh()}>
                  {t.refreshNow}
                </Button>
                <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" busy={busy === "disconnect"} onClick={() => void disconnect()}>
                  {t.disconnect}
                </Button>
              </div>
            )}
            {note && <p role="status">{note}</p>}
            {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
          </div>
        );
      }}
    </LoadView>
    </>
  );
}

/** The workspace's Linear issues as a source of priorities. */
export function LinearSourceSection() {
  const t = useTexts(linearTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-linear">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <LinearBody key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
    </section>
  );
}
