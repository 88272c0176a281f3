import { RotateCw, Unplug } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, Card, TextField, useConfirm } from "../../components/ui";
import { commands, type McpServerEntry } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound, type Result } from "../../lib/ipc";
import { whileBusy } from "../../lib/settled";
import { useAct } from "../../lib/use-act";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { superhumanDocsTexts } from "./superhuman-docs-texts";
import { PersonalOnlyNotice, usePersonalPlace } from "./personal-only";
import { FailureText } from "../../components/FailureText";

/** The token is pasted once: the field is emptied whatever the answer, and never filled again. */
function TokenForm({ tenantId, onConnected }: { tenantId: string; onConnected: (entry: McpServerEntry) => void }) {
  const t = useTexts(superhumanDocsTexts);
  const [token, setToken] = useState("");
  const { busy, error, act } = useAct();
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const pasted = token;
    setToken("");
    await act(() => commands.mcpConnectSuperhumanDocs(pasted, tenantId), onConnected);
  };
  return (
    <form className="stack" onSubmit={(e) => void submit(e)}>
      <TextField
        id="superhuman-docs-token"
        type="password"
        autoComplete="off"
        label={t.tokenLabel}
        hint={t.tokenHint}
        error={error ?? undefined}
        value={token}
        onChange={(e) => setToken(e.target.value)}
      />
      <div className="row-actions">
        <Button type="submit" busy={busy} disabled={token.trim() === ""}>
          {t.connect}
        </Button>
      </div>
    </form>
  );
}

function Connection({
  tenantId,
  initial,
  onGone,
}: {
  tenantId: string;
  initial: McpServerEntry;
  onGone: () => void;
}) {
  const t = useTexts(superhumanDocsTexts);
  const [entry, setEntry] = useState(initial);
  const [error, setError] = useState<string | null>(initial.error);
  const [busy, setBusy] = useState(false);
  const [replacing, setReplacing] = useState(false);
  const confirm = useConfirm();
  const act = async <T,>(run: () => Promise<Result<T, string>>, done: (data: T) => void) => {
    await whileBusy(setBusy, setError, async () => {
      const answer = await run();
      if (answer.status === "ok") done(answer.data);
      else setError(answer.error);
    });
  };
  const shown = (next: McpServerEntry) => {
    setEntry(next);
    setError(next.error);
    setReplacing(false);
  };
  const retry = () => void act(() => commands.mcpRetrySuperhumanDocs(tenantId), shown);
  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectConfirm, action: t.disconnect }))) return;
    void act(() => commands.mcpDisconnectSuperhumanDocs(tenantId), onGone);
  };
  const names = entry.tools.map((tool) => tool.name).join(", ");
  return (
    <div className="stack">
      <span>{entry.connected ? t.connected : t.notConnected}</span>
      {entry.connected && <span className="muted">{t.tools(names)}</span>}
      {error && (
        <p className="field-error" role="alert">
          <FailureText text={error} />
        </p>
      )}
      <div className="row-actions">
        <Button icon={<RotateCw size={16} aria-hidden="true" />} busy={busy} onClick={retry}>
          {t.retry}
        </Button>
        <Button disabled={busy} onClick={() => setReplacing(true)}>
          {t.replaceToken}
        </Button>
        <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" disabled={busy} onClick={() => void disconnect()}>
          {t.disconnect}
        </Button>
      </div>
      {replacing && <TokenForm tenantId={tenantId} onConnected={shown} />}
      {confirm.dialog}
    </div>
  );
}

/** The Superhuman Docs connection of the workspace: token pasted once, state, Retry, Disconnect. */
export function SuperhumanDocsSection() {
  const t = useTexts(superhumanDocsTexts);
  const place = usePersonalPlace();
  if (place.kind === "here") return <SuperhumanDocsCard tenantId={place.id} />;
  // The connection's state belongs to the personal workspace: from another one it is not read.
  return (
    <section id="connect-superhuman-docs">
      <Card title={t.title}>
        <PersonalOnlyNotice what={t.title} place={place} />
      </Card>
    </section>
  );
}

export function SuperhumanDocsCard({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(superhumanDocsTexts);
  const c = useTexts(common);
  const [revision, setRevision] = useState(0);
  const [latest, setLatest] = useState<McpServerEntry | null>(null);
  const status = useLoad(() => commands.mcpSuperhumanDocsStatus(tenantId ?? ""), [tenantId, revision], tenantId !== null);
  const reload = (entry: McpServerEntry | null) => {
    setLatest(entry);
    setRevision((n) => n + 1);
  };
  if (status.state === "error" && isCommandNotFound(status.error))
    return (
      <Card title={t.title}>
        <p className="muted">{c.notInThisVersion}</p>
      </Card>
    );
  return (
    <section id="connect-superhuman-docs">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId === null ? (
          <p className="muted">{t.noWorkspace}</p>
        ) : (
          <>
            {/* An unreadable state is told as such, never shown as "not connected". */}
            {status.state === "error" && <p className="muted">{t.statusUnknown}</p>}
            <LoadView load={status}>
              {(stored) =>
                stored === null ? (
                  <TokenForm key={revision} tenantId={tenantId} onConnected={reload} />
                ) : (
                  <Connection
                    key={revision}
                    tenantId={tenantId}
                    initial={latest && latest.tenant_id === stored.tenant_id ? { ...stored, error: latest.error } : stored}
                    onGone={() => reload(null)}
                  />
                )
              }
            </LoadView>
          </>
        )}
      </Card>
    </section>
  );
}
