import { Pencil, Plus, Trash2 } from "lucide-react";
import { useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, FailureDetails, TextField, useConfirm } from "../../components/ui";
import { commands, type ImportResult, type McpServerEntry } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useDescribeFailure } from "../../lib/failure";
import { isCommandNotFound } from "../../lib/ipc";
import { whileBusy } from "../../lib/settled";
import { useLoad, type Load } from "../../lib/use-load";
import { LoadView } from "../parts";
import { needsManagedRuntime, prepareManagedRuntime } from "./managed-runtime";
import { toolServerTexts } from "./tool-server-texts";

/** "NAME=value" lines into a map; a line without "=" is a name with an empty value (keep). */
export function parseEnvLines(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split("\n")) {
    if (!line.trim()) continue;
    const at = line.indexOf("=");
    if (at < 0) env[line.trim()] = "";
    else env[line.slice(0, at).trim()] = line.slice(at + 1);
  }
  return env;
}

/** A server's failure: the sentence with its way forward, and what Velmoria saw folded beneath it. */
function ServerFailure({ text }: { text: string }) {
  const failure = useDescribeFailure()(text);
  return (
    <>
      <p className="field-error" role="alert">
        {failure.sentence}
      </p>
      {failure.details && <FailureDetails text={failure.details} />}
    </>
  );
}

function commandLine(command: string, args: string[]): string {
  return [command, ...args].join(" ");
}

/** The last start failure of each server this page saw, by name: the stored list does not keep it. */
export type StartFailures = Readonly<Record<string, string>>;

function ServerRow({
  server,
  failure = null,
  onFailure = () => {},
  onChanged,
  onEdit,
}: {
  server: McpServerEntry;
  failure?: string | null;
  onFailure?: (name: string, error: string | null) => void;
  onChanged: () => void;
  onEdit?: (server: McpServerEntry) => void;
}) {
  const t = useTexts(toolServerTexts);
  const [busy, setBusy] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<string | null>(server.error ?? (server.connected ? null : failure));
  const confirm = useConfirm();
  const act = async (run: () => Promise<{ status: "ok" } | { status: "error"; error: string }>) => {
    await whileBusy(setBusy, setError, async () => {
      const answer = await run();
      setError(answer.status === "ok" ? null : answer.error);
      onFailure(server.name, answer.status === "ok" ? null : answer.error);
      if (answer.status === "ok") onChanged();
    });
  };
  const retry = () =>
    act(async () => {
      if (needsManagedRuntime(server.command)) {
        setPreparing(true);
        const failed = await prepareManagedRuntime(t).finally(() => setPreparing(false));
        if (failed) return { status: "error" as const, error: failed };
      }
      const answer = await commands.mcpRestartServer(server.name);
      if (answer.status === "ok" && answer.data.error) return { status: "error" as const, error: answer.data.error };
      return answer;
    });
  const remove = async () => {
    if (!(await confirm.ask({ title: t.removeConfirm(server.name), action: t.remove }))) return;
    void act(() => commands.mcpRemoveServer(server.name));
  };
  return (
    <li className="list-row tool-server">
      <div className="stack">
        <strong>{server.name}</strong>
        <span className="muted">{commandLine(server.command, server.args)}</span>
        <span>{server.connected ? t.connected : t.notConnected}</span>
        {server.connected && (
          <span className="muted" title={server.tools.map((tool) => tool.name).join(", ")}>
            {t.tools(server.tools.length)}: {server.tools.map((tool) => tool.name).join(", ")}
          </span>
        )}
        {server.env_keys.length > 0 && <span className="muted">{t.secrets(server.env_keys.join(", "))}</span>}
        {preparing && <p role="status">{t.preparing}</p>}
        {error && <ServerFailure text={error} />}
      </div>
      <div className="row-actions">
        {onEdit && (
          <Button icon={<Pencil size={16} aria-hidden="true" />} disabled={busy} onClick={() => onEdit(server)}>
            {t.edit}
          </Button>
        )}
        {/* A running server can be started afresh too, e.g. after its program was updated. */}
        <Button busy={busy} onClick={() => void retry()}>
          {server.connected ? t.restart : t.retry}
        </Button>
        <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="danger" disabled={busy} onClick={() => void remove()}>
          {t.remove}
        </Button>
      </div>
      {confirm.dialog}
    </li>
  );
}

/** The form's fields for a stored server: its words one per line, its secrets by name with no value (kept). */
export function formOf(server: McpServerEntry): { name: string; command: string; args: string; env: string } {
  return { name: server.name, command: server.command, args: server.args.join("\n"), env: server.env_keys.join("\n") };
}

/**
 * Adds a server, or changes the one being edited. The back end replaces a stored server of the
 * same name, so adding under a name already stored asks first; after an add the form is empty.
 */
export function AddServerForm({
  onAdded,
  stored = [],
  editing = null,
  onDoneEditing = () => {},
}: {
  onAdded: (added?: McpServerEntry) => void;
  stored?: readonly McpServerEntry[];
  editing?: McpServerEntry | null;
  onDoneEditing?: () => void;
}) {
  const t = useTexts(toolServerTexts);
  const c = useTexts(common);
  const [name, setName] = useState("");
  const [command, setCommand] = useState("");
  const [args, setArgs] = useState("");
  const [env, setEnv] = useState("");
  const [busy, setBusy] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const confirm = useConfirm();
  const formRef = useRef<HTMLFormElement>(null);
  const fill = (fields: { name: string; command: string; args: string; env: string }) => {
    setName(fields.name);
    setCommand(fields.command);
    setArgs(fields.args);
    setEnv(fields.env);
  };
  const empty = () => fill({ name: "", command: "", args: "", env: "" });
  // Filled before the browser paints: the form that says "Change …" never shows empty fields.
  useLayoutEffect(() => {
    if (!editing) return;
    fill(formOf(editing));
    setMessage(null);
    setError(null);
    formRef.current?.scrollIntoView?.({ block: "nearest" });
    formRef.current?.querySelector<HTMLInputElement>("#tool-server-command")?.focus();
  }, [editing]);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setMessage(null);
    setError(null);
    const given = name.trim();
    const replaced = editing ? null : stored.find((server) => server.name === given);
    if (replaced && !(await confirm.ask({ title: t.replaceConfirm(replaced.name), body: t.replaceBody, action: t.replace }))) return;
    await whileBusy(setBusy, setError, async () => {
      if (needsManagedRuntime(command)) {
        setPreparing(true);
        const failed = await prepareManagedRuntime(t).finally(() => setPreparing(false));
        if (failed) return setError(failed);
      }
      const answer = await commands.mcpAddServer({
        name: editing ? editing.name : name,
        command,
        args: args.split("\n").filter((line) => line.length > 0),
        cwd: null,
        env: parseEnvLines(env),
        // An edit keeps the catalog entry the server was installed from.
        catalog_id: editing?.catalog_id ?? null,
      });
      if (answer.status === "ok") {
        // Secret values leave this page's state once the keyring holds them, and the form is
        // ready for another server, not the same one again.
        empty();
        // Stored even when it did not start: its row in the list says why, in words.
        setMessage(editing || replaced ? t.changed(answer.data.name) : t.added(answer.data.name));
        onAdded(answer.data);
        onDoneEditing();
      } else setError(answer.error);
    });
  };
  const title = editing ? t.editTitle(editing.name) : t.addTitle;
  return (
    <>
    <form ref={formRef} className="stack" onSubmit={(e) => void submit(e)} aria-label={title}>
      <h3>{title}</h3>
      <TextField
        id="tool-server-name"
        label={t.name}
        hint={editing ? t.nameKept : undefined}
        value={name}
        readOnly={editing !== null}
        onChange={(e) => setName(e.target.value)}
      />
      <TextField id="tool-server-command" label={t.command} hint={t.commandHint} value={command} onChange={(e) => setCommand(e.target.value)} />
      <div className="field">
        <label htmlFor="tool-server-args">{t.args}</label>
        <textarea id="tool-server-args" value={args} onChange={(e) => setArgs(e.target.value)} />
      </div>
      <div className="field">
        <label htmlFor="tool-server-env">{t.env}</label>
        <textarea id="tool-server-env" value={env} onChange={(e) => setEnv(e.target.value)} autoComplete="off" spellCheck={false} />
      </div>
      <div className="row">
        <Button icon={editing ? undefined : <Plus size={16} aria-hidden="true" />} kind="primary" type="submit" busy={busy}>
          {editing ? t.save : t.add}
        </Button>
        {editing && (
          <Button
            kind="ghost"
            disabled={busy}
            onClick={() => {
              empty();
              setError(null);
              onDoneEditing();
            }}
          >
            {c.cancel}
          </Button>
        )}
      </div>
      {preparing && <p role="status">{t.preparing}</p>}
      {message && <p role="status">{message}</p>}
      {error && <ServerFailure text={error} />}
    </form>
    {confirm.dialog}
    </>
  );
}

function Discovery({ onImported }: { onImported: () => void }) {
  const t = useTexts(toolServerTexts);
  const c = useTexts(common);
  const found = useLoad(() => commands.mcpDiscoverImportableServers(), []);
  const [result, setResult] = useState<ImportResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const runImport = async () => {
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await commands.mcpImportFleet();
      if (answer.status === "ok") {
        setResult(answer.data);
        onImported();
      } else setError(answer.error);
    });
  };
  return (
    <div className="stack">
      <h3>{t.discoverTitle}</h3>
      <LoadView load={found}>
        {(servers) =>
          servers.length === 0 ? (
            <p className="muted">{t.discoverNone}</p>
          ) : (
            <>
              <p>{t.discoverHint}</p>
              <ul className="list">
                {servers.map((s, i) => (
                  <li key={`${i}/${s.name}`} className="list-row">
                    <strong>{s.name}</strong> <code>{commandLine(s.command, s.args)}</code>
                  </li>
                ))}
              </ul>
              <Button kind="primary" busy={busy} onClick={() => void runImport()}>
                {t.importAll}
              </Button>
            </>
          )
        }
      </LoadView>
      {error && <ErrorMessage text={error} onRetry={() => void runImport()} retryLabel={c.tryAgain} />}
      {result && (
        <div role="status" className="stack">
          <p>{t.imported(result.imported.length)}</p>
          {result.skipped.map((s, i) => (
            <p key={i} className="muted">
              {t.skipped(s.name, s.reason)}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}

function Governance() {
  const t = useTexts(toolServerTexts);
  const view = useLoad(() => commands.mcpGovernanceView(), []);
  return (
    <div className="stack">
      <h3>{t.governanceTitle}</h3>
      <LoadView load={view}>
        {(g) => (
          <>
            <p>{g.unresolved ? t.unresolved : g.governed ? t.governed : t.ungoverned}</p>
            {g.scopes.map((scope) => (
              <p key={scope.scope_id} className="muted">
                {t.scopeState(scope.scope_label, scope.state)}
              </p>
            ))}
          </>
        )}
      </LoadView>
    </div>
  );
}

export function Usage({ revision }: { revision: number }) {
  const t = useTexts(toolServerTexts);
  const stats = useLoad(() => commands.mcpUsageStats(), [revision]);
  return (
    <div className="card-part">
      <h3>{t.usageTitle}</h3>
      <LoadView load={stats}>
        {(s) => (
          <>
            <p>{t.usage(s.total_calls, s.total_errors)}</p>
            {s.servers.map((server) => (
              <p key={server.server_id} className="muted">
                {t.serverUsage(server.server_name, server.calls, server.errors, server.avg_latency_ms)}
              </p>
            ))}
          </>
        )}
      </LoadView>
    </div>
  );
}

/** The stored servers, each with its state, tools, secret names, Restart or Retry, and Remove. */
export function ServerList({
  servers,
  revision,
  failures = {},
  onFailure,
  onChanged,
  onEdit,
}: {
  servers: Load<McpServerEntry[]> & { retry: () => void };
  revision: number;
  failures?: StartFailures;
  onFailure?: (name: string, error: string | null) => void;
  onChanged: () => void;
  onEdit?: (server: McpServerEntry) => void;
}) {
  const t = useTexts(toolServerTexts);
  return (
    <LoadView load={servers}>
      {(list) =>
        list.length === 0 ? (
          <p className="muted">{t.none}</p>
        ) : (
          <ul className="list">
            {list.map((server) => (
              <ServerRow key={`${server.name}-${revision}`} server={server} failure={failures[server.name] ?? null} onFailure={onFailure} onChanged={onChanged} onEdit={onEdit} />
            ))}
          </ul>
        )
      }
    </LoadView>
  );
}

/** The member's tool servers: state, tools, secret names, Edit, Retry and Remove; add; import; policy; usage. */
export function ToolServersSection() {
  const t = useTexts(toolServerTexts);
  const c = useTexts(common);
  const [revision, setRevision] = useState(0);
  const changed = () => setRevision((n) => n + 1);
  const servers = useLoad(() => commands.mcpListServers(), [revision]);
  const [editing, setEditing] = useState<McpServerEntry | null>(null);
  // A server stored but not started keeps its reason on its row until it starts or is tried again.
  const [failures, setFailures] = useState<StartFailures>({});
  const noteFailure = (name: string, error: string | null) =>
    setFailures((now) => {
      const next = { ...now };
      if (error === null) delete next[name];
      else next[name] = error;
      return next;
    });
  if (servers.state === "error" && isCommandNotFound(servers.error))
    return (
      <Card title={t.title}>
        <p className="muted">{c.notInThisVersion}</p>
      </Card>
    );
  return (
    <section id="connect-tool-servers">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        <ServerList servers={servers} revision={revision} failures={failures} onFailure={noteFailure} onChanged={changed} onEdit={setEditing} />
        <AddServerForm
          stored={servers.state === "ok" ? servers.data : []}
          editing={editing}
          onDoneEditing={() => setEditing(null)}
          onAdded={(added) => {
            if (added) noteFailure(added.name, added.connected ? null : added.error);
            changed();
          }}
        />
        <Discovery onImported={changed} />
        <Governance />
        <Usage revision={revision} />
      </Card>
    </section>
  );
}
