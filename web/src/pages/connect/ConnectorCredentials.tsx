import { useEffect, useState, type FormEvent } from "react";
import { Button, ErrorMessage, TextField } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { whileBusy } from "../../lib/settled";
import { useLoad, type Load } from "../../lib/use-load";
import { connectors } from "../../onboarding/connectors";
import { ReadView, type T } from "./ConnectorReadView";

/** A token pasted instead of an OAuth link (GitHub fine-grained, HubSpot private app); emptied once stored. */
export function TokenForm({ tenantId, kind, onStored, t }: { tenantId: string; kind: "github" | "hubspot"; onStored: () => void; t: T }) {
  const [token, setToken] = useState("");
  const [label, setLabel] = useState("");
  const [newAccount, setNewAccount] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stored, setStored] = useState<string | null>(null);
  const c = useTexts(common);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setStored(null);
    const accountLabel = label.trim() === "" ? null : label;
    await whileBusy(setBusy, setError, async () => {
      const answer =
        kind === "github"
          ? await connectors.githubCredentialSet(tenantId, token, accountLabel, newAccount)
          : await connectors.hubspotCredentialSet(tenantId, token, accountLabel, newAccount);
      if (answer.status === "error") setError(answer.error);
      else {
        setToken("");
        setStored(answer.data.token_suffix ? t.tokenStoredSuffix(answer.data.token_suffix) : t.tokenStored);
        onStored();
      }
    });
  };

  return (
    <form className="stack token-form" onSubmit={(e) => void submit(e)}>
      <TextField
        id={`${kind}-token`}
        type="password"
        autoComplete="off"
        label={kind === "github" ? t.githubToken : t.hubspotToken}
        hint={kind === "github" ? t.githubTokenHint : t.hubspotTokenHint}
        value={token}
        onChange={(e) => setToken(e.target.value)}
      />
      <TextField id={`${kind}-token-label`} label={t.accountLabelOptional} value={label} onChange={(e) => setLabel(e.target.value)} />
      <label className="check">
        <input type="checkbox" checked={newAccount} onChange={(e) => setNewAccount(e.target.checked)} /> {t.asAnotherAccount}
      </label>
      <Button type="submit" kind="primary" busy={busy} disabled={token.length === 0}>
        {t.storeToken}
      </Button>
      {stored && <p role="status">{stored}</p>}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </form>
  );
}

/** Tells the card whether a read found the source connected; a read that failed tells nothing. */
function useReport(load: Load<{ connected: boolean }>, report: (connected: boolean | null) => void) {
  const connected = load.state === "ok" ? load.data.connected : null;
  useEffect(() => report(connected), [connected, report]);
}

export function GithubCredential({ tenantId, tick, onConnected, t }: { tenantId: string; tick: number; onConnected: (on: boolean | null) => void; t: T }) {
  const load = useLoad(() => connectors.githubCredentialStatus(tenantId), [tenantId, tick]);
  useReport(load, onConnected);
  return (
    <ReadView load={load} t={t}>
      {(s) => (
        <p className="muted github-credential">
          {s.connected ? t.githubTokenConnected(s.github_login ?? t.emailUnknown, s.token_suffix ?? "") : t.githubNoToken}
          {s.viewer_github_login ? ` ${t.githubYourLogin(s.viewer_github_login)}` : ""}
        </p>
      )}
    </ReadView>
  );
}

export function OAuthStatusLine({ tenantId, source, tick, onConnected, t }: { tenantId: string; source: string; tick: number; onConnected: (on: boolean | null) => void; t: T }) {
  const load = useLoad(() => connectors.oauthStatus(tenantId, source), [tenantId, source, tick]);
  useReport(load, onConnected);
  return (
    <ReadView load={load} t={t}>
      {(s) => (
        <p className="muted oauth-status">
          {!s.connected ? t.notConnected : s.expired ? t.connectionExpired : t.connectedAs(s.account_email ?? t.emailUnknown)}
          {s.hub_domain ? ` · ${s.hub_domain}` : ""}
        </p>
      )}
    </ReadView>
  );
}
