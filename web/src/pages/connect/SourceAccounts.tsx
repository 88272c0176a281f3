import { Unplug } from "lucide-react";
import type { FollowDeps } from "./sync-model";
import { useState, type FormEvent } from "react";
import { Button, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { whileBusy } from "../../lib/settled";
import { useLoad } from "../../lib/use-load";
import { connectors, type ConnectorAccountDisconnectResult, type ConnectorAccountStatus } from "../../onboarding/connectors";
import { accountState, checkAccountLabel } from "./connect-model";
import { PersonRouting } from "./PersonRouting";
import { SourceSync } from "./SourceSync";
import { ROUTING_SOURCES } from "./sync-model";
import { ReadView, type T } from "./ConnectorReadView";
import { Receipt } from "./DisconnectReceipt";

function AccountRow({ tenantId, source, account, onChanged, t }: { tenantId: string; source: string; account: ConnectorAccountStatus; onChanged: (receipt?: ConnectorAccountDisconnectResult) => void; t: T }) {
  const [renaming, setRenaming] = useState(false);
  const [label, setLabel] = useState(account.label);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const c = useTexts(common);
  const confirm = useConfirm();

  const rename = async (e: FormEvent) => {
    e.preventDefault();
    const checked = checkAccountLabel(label);
    if (!checked.ok) {
      setError(checked.problem === "blank" ? t.labelRequired : t.labelInvalid);
      return;
    }
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await connectors.accountRename(tenantId, source, account.account_id, checked.label);
      if (answer.status === "error") setError(answer.error);
      else {
        setRenaming(false);
        onChanged();
      }
    });
  };

  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectAccountConfirm(account.label), action: t.disconnect }))) return;
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await connectors.accountDisconnect(tenantId, source, account.account_id);
      if (answer.status === "error") setError(answer.error);
      else onChanged(answer.data);
    });
  };

  const id = `account-label-${source}-${account.account_id}`;
  return (
    <li className="list-row connector-account">
      <div>
        <strong>{account.label}</strong>
        {account.is_primary && <span className="badge">{t.primary}</span>}
        <span className="muted"> {account.account_email ?? t.emailUnknown}</span>
        <span className="muted"> · {accountState(account) === "expired" ? t.expired : t.connected}</span>
      </div>
      {renaming ? (
        <form className="row" onSubmit={(e) => void rename(e)}>
          <TextField id={id} label={t.accountLabel} value={label} onChange={(e) => setLabel(e.target.value)} />
          <Button type="submit" kind="primary" busy={busy}>
            {t.saveLabel}
          </Button>
          <Button onClick={() => setRenaming(false)}>{c.cancel}</Button>
        </form>
      ) : (
        <div className="row">
          <Button onClick={() => setRenaming(true)} aria-label={t.renameAccount(account.label)}>
            {t.rename}
          </Button>
          <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" busy={busy} onClick={() => void disconnect()} aria-label={t.disconnectAccount(account.label)}>
            {t.disconnect}
          </Button>
        </div>
      )}
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {ROUTING_SOURCES.includes(source) && <PersonRouting tenantId={tenantId} source={source} accountId={account.account_id} />}
      {confirm.dialog}
    </li>
  );
}

/** Every connected account of one source, with rename and disconnect. */
export function SourceAccounts({ tenantId, source, title, tick, deps, t }: { tenantId: string; source: string; title: string | null; tick: number; deps?: FollowDeps; t: T }) {
  const [changes, setChanges] = useState(0);
  const [receipt, setReceipt] = useState<ConnectorAccountDisconnectResult | null>(null);
  const load = useLoad(() => connectors.accountsList(tenantId, source), [tenantId, source, tick, changes]);
  return (
    <div className="connector-accounts" data-source={source}>
      {title && <h4>{title}</h4>}
      {receipt && <Receipt receipt={receipt} t={t} />}
      <ReadView load={load} t={t}>
        {(list) =>
          list.accounts.length === 0 ? (
            <p className="muted">{t.noAccounts}</p>
          ) : (
            <>
            <ul className="list">
              {list.accounts.map((a) => (
                <AccountRow
                  key={a.account_id}
                  tenantId={tenantId}
                  source={source}
                  account={a}
                  t={t}
                  onChanged={(r) => {
                    setReceipt(r ?? null);
                    setChanges((n) => n + 1);
                  }}
                />
              ))}
            </ul>
            {/* Only a source with an account has anything to sync. */}
            <SourceSync tenantId={tenantId} source={source} title={null} deps={deps} />
            </>
          )
        }
      </ReadView>
    </div>
  );
}
