import { Plus } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { commands, type PrincipalAccountSummary, type StatusResponse } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound, mapOk, type Result } from "../../lib/ipc";
import { whileBusy } from "../../lib/settled";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { isStaleRevision, keyProviderName, offeredKeyProviders } from "./accounts-model";
import { keyTexts } from "./texts";
import { useControlTenant, useWorkspaces, type WorkspaceRef } from "./workspaces";

/**
 * The providers the add form may offer: from the pool's governance; when this build cannot answer
 * the governance command at all, the key service's own list (it refuses anything else on add).
 * Any other failure offers nothing: a key must not go where the pool can never use it.
 */
type Offer = { state: "loading" } | { state: "ok"; providers: string[] } | { state: "failed" };

function useOffer(tenantId: string): Offer {
  const governance = useLoad(() => commands.inferencePoolGovernance(tenantId), [tenantId]);
  if (governance.state === "ok") return { state: "ok", providers: offeredKeyProviders(governance.data.allowed_providers) };
  if (governance.state === "error") return isCommandNotFound(governance.error) ? { state: "ok", providers: offeredKeyProviders(null) } : { state: "failed" };
  return { state: "loading" };
}

// Every change is followed by dropping the router's cached keys, so it applies to the next call.
async function thenInvalidate<T>(run: () => Promise<Result<T, string>>): Promise<Result<T, string>> {
  const answer = await run();
  if (answer.status === "ok") await commands.byokInvalidateResolverCache().catch(() => null);
  return answer;
}

/** The add form: a key for one of the offered providers; the key field empties once it is stored. */
export function AddKeyForm({ tenantId, providers, onAdded, idPrefix }: { tenantId: string; providers: string[]; onAdded: () => void; idPrefix: string }) {
  const t = useTexts(keyTexts);
  const c = useTexts(common);
  const [provider, setProvider] = useState(providers[0] ?? "");
  const [label, setLabel] = useState("");
  const [apiKey, setApiKey] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const chosen = providers.includes(provider) ? provider : (providers[0] ?? "");

  if (providers.length === 0) return <p className="muted">{t.noProviderAllowed}</p>;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setDone(null);
    setError(null);
    if (!label.trim()) return setProblem(t.labelRequired);
    if (!apiKey.trim()) return setProblem(t.keyRequired);
    setProblem(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await thenInvalidate(() => commands.byokAddAccount(tenantId, { provider: chosen, label: label.trim(), api_key: apiKey.trim() }));
      if (answer.status === "ok") {
        // The plain key leaves this page's state as soon as the key service holds it.
        setApiKey("");
        setLabel("");
        setDone(t.added(answer.data.label, answer.data.key_masked));
        onAdded();
      } else setError(answer.error);
    });
  };

  return (
    <form className="stack add-key" onSubmit={(e) => void submit(e)} aria-label={t.addTitle}>
      <h3>{t.addTitle}</h3>
      <div className="field">
        <label htmlFor={`${idPrefix}-provider`}>{t.provider}</label>
        <select id={`${idPrefix}-provider`} value={chosen} onChange={(e) => setProvider(e.target.value)}>
          {providers.map((p) => (
            <option key={p} value={p}>
              {keyProviderName(p)}
            </option>
          ))}
        </select>
      </div>
      <TextField id={`${idPrefix}-key-label`} label={t.label} hint={t.labelHint} value={label} onChange={(e) => setLabel(e.target.value)} />
      <TextField
        id={`${idPrefix}-key-value`}
        label={t.key}
        hint={t.keyHint}
        type="password"
        autoComplete="off"
        spellCheck={false}
        value={apiKey}
        onChange={(e) => setApiKey(e.target.value)}
      />
      {problem && (
        <p className="field-error" role="alert">
          {problem}
        </p>
      )}
      <div className="row">
        <Button icon={<Plus size={16} aria-hidden="true" />} type="submit" kind="primary" busy={busy}>
          {t.add}
        </Button>
      </div>
      {done && <p role="status">{done}</p>}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </form>
  );
}

export function WorkspaceKeys({ tenantId, idPrefix }: { tenantId: string; idPrefix: string }) {
  const t = useTexts(keyTexts);
  const c = useTexts(common);
  const [reloadKey, setReloadKey] = useState(0);
  const list = useLoad(() => commands.byokList(tenantId), [tenantId, reloadKey]);
  const offer = useOffer(tenantId);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = useConfirm();
  const reload = () => setReloadKey((n) => n + 1);

  const change = async (run: () => Promise<Result<null, string>>) => {
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await thenInvalidate(run);
      if (answer.status === "error") setError(answer.error);
      reload();
    });
  };

  const providersOf = (status: StatusResponse) => Object.entries(status.providers).filter(([, p]) => p.accounts.length > 0);

  return (
    <div className="stack">
      <LoadView load={list}>
        {(status) => {
          const providers = providersOf(status);
          if (providers.length === 0) return <p className="muted">{t.noKeys}</p>;
          return (
            <div className="stack workspace-keys">
              {providers.map(([provider, entry]) => (
                <div key={provider} className="stack" data-provider={provider}>
                  <h3>{keyProviderName(provider)}</h3>
                  <ul className="list">
                    {entry.accounts.map((account) => {
                      const isDefault = account.is_default || entry.default_account_id === account.id;
                      return (
                        <li key={account.id} className="list-row key-row">
                          <span>
                            <strong>{account.label}</strong> <code>{account.key_masked ?? t.keyHidden}</code>{" "}
                            {isDefault && <span className="badge">{t.defaultMark}</span>}
                          </span>
                          <span className="row">
                            {!isDefault && (
                              <Button disabled={busy} onClick={() => void change(() => commands.byokSetDefault(tenantId, provider, account.id))}>
                                {t.makeDefault}
                              </Button>
                            )}
                            <Button
                              kind="ghost"
                              disabled={busy}
                              onClick={() =>
                                void confirm.ask({ title: t.deleteConfirm(account.label, keyProviderName(provider)), action: t.delete }).then((yes) => {
                                  if (yes) void change(() => commands.byokDeleteAccount(tenantId, provider, account.id));
                                })
                              }
                            >
                              {t.delete}
                            </Button>
                          </span>
                        </li>
                      );
                    })}
                  </ul>
                </div>
              ))}
            </div>
          );
        }}
      </LoadView>
      {confirm.dialog}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {/* Stays mounted while the list reloads after an add, so its outcome stays on screen. */}
      {(list.state === "ok" || list.state === "loading") &&
        (offer.state === "ok" ? (
          <AddKeyForm tenantId={tenantId} providers={offer.providers} onAdded={reload} idPrefix={idPrefix} />
        ) : offer.state === "failed" ? (
          <p className="muted">{t.governanceFailed}</p>
        ) : null)}
    </div>
  );
}

export function MemberKeys({ tenantId, workspaces }: { tenantId: string; workspaces: WorkspaceRef[] }) {
  const t = useTexts(keyTexts);
  const c = useTexts(common);
  const [reloadKey, setReloadKey] = useState(0);
  const list = useLoad(async () => mapOk(await commands.byokPrincipalAccountsList(tenantId), (r) => r.accounts), [tenantId, reloadKey]);
  const [changed, setChanged] = useState<{ row: PrincipalAccountSummary; basis: PrincipalAccountSummary[] | null }[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reloaded, setReloaded] = useState(false);
  const nameOf = (id: string) => workspaces.find((w) => w.id === id)?.name ?? id;

  const toggle = async (row: PrincipalAccountSummary, workspaceId: string) => {
    const next = row.granted_workspaces.includes(workspaceId)
      ? row.granted_workspaces.filter((id) => id !== workspaceId)
      : [...row.granted_workspaces, workspaceId];
    setError(null);
    setReloaded(false);
    const basis = list.state === "ok" ? list.data : null;
    await whileBusy(setBusy, setError, async () => {
      // Which workspaces may use a key decides what the router resolves there, so this too drops its cache.
      const answer = await thenInvalidate(() => commands.byokPrincipalAccountGrantsReplace(tenantId, row.provider, row.id, next, row.grant_revision));
      if (answer.status === "ok") setChanged((all) => [...all.filter((c) => c.row.id !== row.id || c.row.provider !== row.provider), { row: answer.data, basis }]);
      else if (isStaleRevision(answer.error)) {
        setChanged([]);
        setReloaded(true);
        setReloadKey((n) => n + 1);
      } else setError(answer.error);
    });
  };

  return (
    <div className="card-part member-keys">
      <h3>{t.memberTitle}</h3>
      <p className="muted">{t.memberBody}</p>
      {reloaded && <p role="status">{t.memberGrantsReloaded}</p>}
      <LoadView load={list}>
        {(loaded) =>
          loaded.length === 0 ? (
            <p className="muted">{t.memberNone}</p>
          ) : (
            <ul className="list">
              {loaded.map((original) => {
                const row = changed.find((c) => c.basis === loaded && c.row.id === original.id && c.row.provider === original.provider)?.row ?? original;
                const columns = [...workspaces.map((w) => w.id), ...row.granted_workspaces.filter((id) => !workspaces.some((w) => w.id === id))];
                return (
                  <li key={`${row.provider}/${row.id}`} className="list-row">
                    <span>
                      <strong>{row.label}</strong> {keyProviderName(row.provider)} <code>{row.key_masked}</code>{" "}
                      <span className="muted">{t.fromWorkspace(nameOf(row.origin_workspace_id))}</span>
                    </span>
                    <span className="row">
                      {columns.map((id) => (
                        <label key={id} className="choice">
                          <input
                            type="checkbox"
                            aria-label={t.grantFor(row.label, nameOf(id))}
                            checked={row.granted_workspaces.includes(id)}
                            disabled={busy}
                            onChange={() => void toggle(row, id)}
                          />{" "}
                          {nameOf(id)}
                        </label>
                      ))}
                    </span>
                  </li>
                );
              })}
            </ul>
          )
        }
      </LoadView>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </div>
  );
}

/** The workspace's provider keys and the member's own, for Connect and Settings alike. */
export function ApiKeysSection({ idPrefix }: { idPrefix: string }) {
  const t = useTexts(keyTexts);
  const tenantId = useControlTenant();
  const workspaces = useWorkspaces();
  return (
    <section id={idPrefix}>
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {!tenantId && <p className="muted">{t.noWorkspace}</p>}
        {tenantId && (
          <div className="stack" key={tenantId}>
            <p className="muted">{t.forWorkspace(workspaces.find((w) => w.id === tenantId)?.name ?? tenantId)}</p>
            <WorkspaceKeys tenantId={tenantId} idPrefix={idPrefix} />
            <MemberKeys tenantId={tenantId} workspaces={workspaces} />
          </div>
        )}
      </Card>
    </section>
  );
}
