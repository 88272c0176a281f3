import { Unplug } from "lucide-react";
import { useEffect, useState } from "react";
import { Button, Card, useConfirm } from "../../components/ui";
import { commands, type GranolaAccounts, type GranolaAccountView } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { useAct } from "../../lib/use-act";
import { useLoad } from "../../lib/use-load";
import { useSaidByPage } from "../../components/ui/ServiceReach";
import { LoadView } from "../parts";
import { granolaForAgentsTexts } from "./GranolaForAgentsTexts";
import { useControlTenant } from "./workspaces";

/** How often the page looks again while a sign-in waits for the browser. */
export const PENDING_POLL_MS = 2000;

const MCP_PREFIX = "mcp error: ";

function useErrorText() {
  const t = useTexts(granolaForAgentsTexts);
  return (error: string) => {
    const code = error.startsWith(MCP_PREFIX) ? error.slice(MCP_PREFIX.length) : error;
    const said = t.errorFor(code);
    // An unknown refusal is shown as it came.
    return said === code ? error : said;
  };
}

function AccountRow({
  account,
  busy,
  onReconnect,
  onDisconnect,
}: {
  account: GranolaAccountView;
  busy: boolean;
  onReconnect: () => void;
  onDisconnect: () => void;
}) {
  const t = useTexts(granolaForAgentsTexts);
  return (
    <li className="row-actions" data-testid="granola-account">
      <strong>{account.label}</strong>
      <span className={account.status === "connected" ? undefined : "muted"}>
        {account.status === "connected" ? t.connected : t.unavailable}
      </span>
      <Button disabled={busy} onClick={onReconnect}>
        {t.reconnect}
      </Button>
      <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" disabled={busy} onClick={onDisconnect}>
        {t.disconnect}
      </Button>
    </li>
  );
}

function Links({ tenantId, initial }: { tenantId: string; initial: GranolaAccounts }) {
  const t = useTexts(granolaForAgentsTexts);
  const explain = useErrorText();
  const [page, setPage] = useState(initial);
  const { busy, error, act } = useAct();
  const confirm = useConfirm();
  const [authorizeUrl, setAuthorizeUrl] = useState<string | null>(null);

  // While the browser sign-in is open, the page looks again until the listener has an outcome.
  const waiting = page.pending?.phase === "waiting";
  useEffect(() => {
    if (!waiting) return;
    const timer = window.setInterval(() => {
      void commands
        .granolaAccounts(tenantId)
        .then((answer) => {
          if (answer.status === "ok") setPage(answer.data);
        })
        .catch(() => undefined);
    }, PENDING_POLL_MS);
    return () => window.clearInterval(timer);
  }, [waiting, tenantId]);

  const begin = (accountId: string | null) =>
    void act(
      () => commands.granolaConnectBegin(tenantId, accountId),
      (begun) => {
        setAuthorizeUrl(begun.authorize_url);
        setPage((current) => ({ ...current, pending: { attempt_id: begun.attempt_id, phase: "waiting", reason: null } }));
        void commands.openExternalUrl(begun.authorize_url);
      },
    );
  const cancel = (attemptId: string) =>
    void act(
      () => commands.granolaConnectCancel(tenantId, attemptId),
      () => {
        setAuthorizeUrl(null);
        setPage((current) => ({ ...current, pending: null }));
      },
    );
  const disconnect = async (account: GranolaAccountView) => {
    if (!(await confirm.ask({ title: t.disconnectConfirm(account.label), action: t.disconnect }))) return;
    void act(() => commands.granolaDisconnect(tenantId, account.id), setPage);
  };
  const setPermissions = (notes: boolean, transcripts: boolean) =>
    void act(() => commands.granolaPermissions(tenantId, notes, transcripts), setPage);

  // The flags are set together for every account, so the first one speaks for all.
  const first = page.accounts[0];
  const notes = first?.notes_enabled ?? true;
  const transcripts = first?.transcripts_enabled ?? true;
  const pending = page.pending;
  return (
    <div className="stack">
      {page.accounts.length === 0 ? (
        <p className="muted">{t.noAccounts}</p>
      ) : (
        <ul className="stack">
          {page.accounts.map((account) => (
            <AccountRow
              key={account.id}
              account={account}
              busy={busy || waiting}
              onReconnect={() => begin(account.id)}
              onDisconnect={() => void disconnect(account)}
            />
          ))}
        </ul>
      )}
      {pending && (
        <div className="stack" role="status">
          <span>{pending.phase === "waiting" ? t.waiting : t.failed}</span>
          <div className="row-actions">
            {pending.phase === "waiting" && authorizeUrl && (
              <Button disabled={busy} onClick={() => void commands.openExternalUrl(authorizeUrl)}>
                {t.openAgain}
              </Button>
            )}
            <Button disabled={busy} onClick={() => cancel(pending.attempt_id)}>
              {pending.phase === "waiting" ? t.cancel : t.dismiss}
            </Button>
          </div>
        </div>
      )}
      {error && (
        <p className="field-error" role="alert">
          {explain(error)}
        </p>
      )}
      {!waiting && (
        <div className="row-actions">
          <Button kind="primary" busy={busy} onClick={() => begin(null)}>
            {page.accounts.length === 0 ? t.connect : t.connectAnother}
          </Button>
        </div>
      )}
      {page.accounts.length > 0 && (
        <fieldset className="stack">
          <legend>{t.permissionsTitle}</legend>
          <label>
            <input
              type="checkbox"
              checked={notes}
              disabled={busy}
              onChange={(e) => setPermissions(e.target.checked, transcripts)}
            />{" "}
            {t.notes}
          </label>
          <label>
            <input
              type="checkbox"
              checked={transcripts}
              disabled={busy}
              onChange={(e) => setPermissions(notes, e.target.checked)}
            />{" "}
            {t.transcripts}
          </label>
          <p className="muted">{t.permissionsHint}</p>
        </fieldset>
      )}
      {confirm.dialog}
    </div>
  );
}

/** The member's Granola accounts linked for agents: sign-in in the browser, status, permissions. */
export function GranolaForAgentsSection() {
  return <GranolaForAgentsCard tenantId={useControlTenant()} />;
}

export function GranolaForAgentsCard({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(granolaForAgentsTexts);
  const c = useTexts(common);
  const explain = useErrorText();
  const status = useLoad(() => commands.granolaAccounts(tenantId ?? ""), [tenantId], tenantId !== null);
  // The page says once that the workspace's service is out of reach; this card then stays quiet.
  const failure = status.state === "error" ? status.error : null;
  const saidByPage = useSaidByPage(failure, status.retry);
  if (status.state === "error" && isCommandNotFound(status.error))
    return (
      <Card title={t.title}>
        <p className="muted">{c.notInThisVersion}</p>
      </Card>
    );
  const load = status.state === "error" ? { ...status, error: explain(status.error) } : status;
  return (
    <section id="connect-granola-agents">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId === null ? (
          <p className="muted">{t.noWorkspace}</p>
        ) : saidByPage ? null : (
          <LoadView load={load}>{(page) => <Links key={tenantId} tenantId={tenantId} initial={page} />}</LoadView>
        )}
      </Card>
    </section>
  );
}
