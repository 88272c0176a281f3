import { useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatWhen } from "../../lib/format";
import { useSourceLabel } from "../../lib/labels/sources";
import { errorText, isCommandNotFound } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { connectors, type ConnectorOAuthAppStatus, type WebhookSecretStatus } from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { advancedTexts } from "./connector-texts";
import { useControlTenant } from "./workspaces";

type T = (typeof advancedTexts)["en"];

/** The shared default OAuth app's scope at the runtime. */
export const SHARED_SCOPE = "__default__";

/** Runs one change; answers whether it was accepted, with its error shown otherwise. */
function useAction() {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (what: string, work: () => Promise<{ status: "ok" } | { status: "error"; error: string }>): Promise<boolean> => {
    setBusy(what);
    setError(null);
    try {
      const answer = await work();
      if (answer.status === "error") {
        setError(answer.error);
        return false;
      }
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      setBusy(null);
    }
  };
  return { busy, error, run };
}

function WebhookSecretRow({ tenantId, row, onChanged, t }: { tenantId: string; row: WebhookSecretStatus; onChanged: () => void; t: T }) {
  const c = useTexts(common);
  const name = useSourceLabel();
  const when = useFormatWhen();
  const [secret, setSecret] = useState("");
  const { busy, error, run } = useAction();
  const confirm = useConfirm();
  const set = async (e: FormEvent) => {
    e.preventDefault();
    if (await run("set", () => connectors.webhookSecretSet(tenantId, row.source, secret))) {
      // The secret went to the runtime once; this screen keeps no copy.
      setSecret("");
      onChanged();
    }
  };
  const remove = async () => {
    if (!(await confirm.ask({ title: t.deleteSecretConfirm(name(row.source)), action: t.deleteSecret }))) return;
    if (await run("delete", () => connectors.webhookSecretDelete(tenantId, row.source))) onChanged();
  };
  return (
    <li className="list-row webhook-secret" data-source={row.source}>
      <div>
        <strong>{name(row.source)}</strong>{" "}
        <span className="muted">{row.configured ? t.secretSet(row.secret_masked ?? t.masked, row.updated_at ? when(row.updated_at) : "") : t.secretNotSet}</span>
      </div>
      <p className="muted">
        {t.receiverUrl}: <code>{row.webhook_url}</code>
      </p>
      <form className="row" onSubmit={(e) => void set(e)}>
        <TextField id={`webhook-secret-${row.source}`} type="password" autoComplete="off" label={t.secretField(name(row.source))} value={secret} onChange={(e) => setSecret(e.target.value)} />
        <Button type="submit" kind="primary" busy={busy === "set"}>
          {row.configured ? t.replaceSecret : t.setSecret}
        </Button>
        {row.configured && (
          <Button kind="danger" busy={busy === "delete"} onClick={() => void remove()}>
            {t.deleteSecret}
          </Button>
        )}
      </form>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {confirm.dialog}
    </li>
  );
}

export function WebhookSecrets({ tenantId }: { tenantId: string }) {
  const t = useTexts(advancedTexts);
  const [changes, setChanges] = useState(0);
  const load = useLoad(() => connectors.webhookSecretList(tenantId), [tenantId, changes]);
  return (
    <div className="stack">
      <h3>{t.webhookTitle}</h3>
      <LoadView load={load}>
        {(rows) =>
          rows.length === 0 ? (
            <p className="muted">{t.noWebhookSources}</p>
          ) : (
            <ul className="list">
              {rows.map((row) => (
                <WebhookSecretRow key={row.source} tenantId={tenantId} row={row} t={t} onChanged={() => setChanges((n) => n + 1)} />
              ))}
            </ul>
          )
        }
      </LoadView>
    </div>
  );
}

function OAuthAppRow({ tenantId, scope, row, onChanged, t }: { tenantId: string; scope: string; row: ConnectorOAuthAppStatus; onChanged: () => void; t: T }) {
  const name = useSourceLabel();
  const c = useTexts(common);
  const [clientId, setClientId] = useState("");
  const [clientSecret, setClientSecret] = useState("");
  const { busy, error, run } = useAction();
  const confirm = useConfirm();
  const set = async (e: FormEvent) => {
    e.preventDefault();
    if (await run("set", () => connectors.oauthAppSet(tenantId, scope, row.provider, clientId, clientSecret))) {
      setClientId("");
      setClientSecret("");
      onChanged();
    }
  };
  const remove = async () => {
    if (!(await confirm.ask({ title: t.deleteAppConfirm(name(row.provider)), action: t.deleteApp }))) return;
    if (await run("delete", () => connectors.oauthAppDelete(tenantId, scope, row.provider))) onChanged();
  };
  const id = `oauth-app-${scope}-${row.provider}`;
  return (
    <li className="list-row oauth-app" data-provider={row.provider}>
      <div>
        <strong>{name(row.provider)}</strong>{" "}
        <span className="muted">
          {row.configured ? t.appSet(row.client_id_masked ?? t.masked, row.client_secret_masked ?? t.masked, row.resolved_from) : t.appNotSet}
        </span>
      </div>
      <form className="row" onSubmit={(e) => void set(e)}>
        <TextField id={`${id}-client-id`} autoComplete="off" label={t.clientId(name(row.provider))} value={clientId} onChange={(e) => setClientId(e.target.value)} />
        <TextField id={`${id}-client-secret`} type="password" autoComplete="off" label={t.clientSecret(name(row.provider))} value={clientSecret} onChange={(e) => setClientSecret(e.target.value)} />
        <Button type="submit" kind="primary" busy={busy === "set"}>
          {t.saveApp}
        </Button>
        {row.configured && (
          <Button kind="danger" busy={busy === "delete"} onClick={() => void remove()}>
            {t.deleteApp}
          </Button>
        )}
      </form>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {confirm.dialog}
    </li>
  );
}

export function OAuthApps({ tenantId, scope }: { tenantId: string; scope: string }) {
  const t = useTexts(advancedTexts);
  const [changes, setChanges] = useState(0);
  const load = useLoad(() => connectors.oauthAppList(tenantId, scope), [tenantId, scope, changes]);
  return (
    <div className="stack">
      <h3>{scope === SHARED_SCOPE ? t.sharedAppsTitle : t.workspaceAppsTitle}</h3>
      <LoadView load={load}>
        {(rows) =>
          rows.length === 0 ? (
            <p className="muted">{t.noProviders}</p>
          ) : (
            <ul className="list">
              {rows.map((row) => (
                <OAuthAppRow key={row.provider} tenantId={tenantId} scope={scope} row={row} t={t} onChanged={() => setChanges((n) => n + 1)} />
              ))}
            </ul>
          )
        }
      </LoadView>
    </div>
  );
}

/** Offers only the set-up screens the runtime lets this member manage. */
export function AdvancedSetupBody({ tenantId }: { tenantId: string }) {
  const t = useTexts(advancedTexts);
  const capability = useLoad(() => connectors.advancedSetupCapability(tenantId), [tenantId]);
  if (capability.state === "error") {
    // Without the answer nothing is offered: these screens are for the members the runtime names.
    return <p className="muted">{isCommandNotFound(capability.error) ? t.notInThisBuild : t.capabilityUnknown}</p>;
  }
  return (
    <LoadView load={capability}>
      {(can) => {
        const admin = can.can_manage_workspace_oauth_apps || can.can_manage_zoom_webhook_infrastructure;
        if (!admin && !can.can_manage_shared_oauth_apps) return <p className="muted">{t.notForYou}</p>;
        return (
          <div className="stack">
            {admin && <WebhookSecrets tenantId={tenantId} />}
            {can.can_manage_workspace_oauth_apps && <OAuthApps tenantId={tenantId} scope={tenantId} />}
            {can.can_manage_shared_oauth_apps && <OAuthApps tenantId={tenantId} scope={SHARED_SCOPE} />}
          </div>
        );
      }}
    </LoadView>
  );
}

export function AdvancedSetupSection() {
  const t = useTexts(advancedTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-advanced">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <AdvancedSetupBody key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
    </section>
  );
}
