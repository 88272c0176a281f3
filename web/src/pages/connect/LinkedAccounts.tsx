import { RotateCw } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import {
  commands as generated,
  type ClaudeAccountStatus,
  type ClaudeAccountView,
  type ClaudeCliStatus,
  type CliAccountStatus,
  type CliAccountView,
  type CliLoginBegin,
  type CliProviderStatus,
  type LoginBeginResponse,
  type PendingLoginMode,
  type Result,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText, fireAndForget, isCommandNotFound } from "../../lib/ipc";
import { machineAccountTruthChanged } from "../../lib/machine-accounts";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { AccountGrantMatrix, type GrantCommands } from "./AccountGrantMatrix";
import { moveTo, nextPollDelay } from "./accounts-model";
import { linkedAccountTexts } from "./texts";
import type { WorkspaceRef } from "./workspaces";
import { FailureText } from "../../components/FailureText";

type R<T> = Promise<Result<T, string>>;

/** One linked account row; both providers' back ends answer the same record. */
export type LinkedAccountView = ClaudeAccountView | CliAccountView;
/** A live check of one account: "logged_in", "session_expired", or (Claude only) "unverified". */
type AccountStatusProbe = ClaudeAccountStatus | CliAccountStatus;
type SignInBegin = LoginBeginResponse | CliLoginBegin;
type ProgramPresence = ClaudeCliStatus | CliProviderStatus;

/** One step of a sign-in as the panel acts on it, whatever the provider's own answer looks like. */
export type FlowStep =
  | { kind: "wait"; delayMs?: number; phase?: "preparing" | "completing" }
  | { kind: "linked" }
  | { kind: "attention"; message: string }
  | { kind: "failed"; message: string }
  | { kind: "cleanup"; message: string };

export interface AdoptedLogin {
  loginId: string;
  mode: PendingLoginMode;
  authorizeUrl: string;
}

/** What one provider's panel can do; the optional members are the provider's extras. */
export interface LinkedAccountCommands {
  cliStatus: () => R<ProgramPresence>;
  recheckCli?: () => R<ProgramPresence>;
  list: (tenantId: string) => R<LinkedAccountView[]>;
  refresh: (tenantId: string, id: string) => R<AccountStatusProbe>;
  acknowledgeDrift: (tenantId: string, id: string) => R<null>;
  reorder: (tenantId: string, orderedIds: string[]) => R<LinkedAccountView[]>;
  remove: (tenantId: string, id: string) => R<LinkedAccountView[]>;
  loginBegin: (tenantId: string, label: string) => R<SignInBegin>;
  loginPoll: (tenantId: string, loginId: string) => R<FlowStep>;
  loginCancel: (tenantId: string, loginId: string) => R<null>;
  loginComplete?: (tenantId: string, loginId: string, code: string) => R<FlowStep>;
  reauthBegin?: (tenantId: string, id: string) => R<SignInBegin>;
  pendingLogin?: (tenantId: string) => R<AdoptedLogin | null>;
  relabel?: (tenantId: string, id: string, label: string) => R<LinkedAccountView[]>;
  grants: GrantCommands;
}

interface Flow {
  loginId: string;
  url: string;
  mode: PendingLoginMode;
  phase: "waiting" | "preparing" | "completing" | "cleanup";
  message: string | null;
  delayMs: number;
  tick: number;
}

const POLL_AFTER_FAILURE_MS = 5000;

function openExternal(url: string) {
  fireAndForget(() => generated.openExternalUrl(url));
}

/** Install state of the provider's program, with its install page and a fresh look. */
function ProgramStatus({
  program,
  commands,
  onStatus,
}: {
  program: string;
  commands: LinkedAccountCommands;
  onStatus: (installed: boolean) => void;
}) {
  const t = useTexts(linkedAccountTexts);
  const [attempt, setAttempt] = useState(0);
  const [rechecked, setRechecked] = useState<ProgramPresence | null>(null);
  const [checking, setChecking] = useState(false);
  const load = useLoad(() => commands.cliStatus(), [attempt]);
  const status = rechecked ?? (load.state === "ok" ? load.data : null);
  useEffect(() => {
    if (status) onStatus(status.installed);
  }, [status, onStatus]);

  const checkAgain = async () => {
    setChecking(true);
    try {
      if (!commands.recheckCli) {
        setRechecked(null);
        setAttempt((n) => n + 1);
        return;
      }
      const answer = await commands.recheckCli();
      if (answer.status === "ok") {
        setRechecked(answer.data);
        machineAccountTruthChanged();
      }
    } catch {
      // The earlier answer stays; the next look may succeed.
    } finally {
      setChecking(false);
    }
  };

  // Without the command in this build the accounts list below already says so, once.
  if (load.state === "error" && isCommandNotFound(load.error)) return null;
  return (
    <LoadView load={load}>
      {() =>
        status && (
          <div className="row program-status">
            <span>{status.installed ? t.installed(program) : t.notInstalled(program)}</span>
            {/* The way to install it, and to look again, only while it is missing. */}
            {!status.installed && (
              <>
                <a
                  href={status.install_url}
                  onClick={(e) => {
                    e.preventDefault();
                    openExternal(status.install_url);
                  }}
                >
                  {t.installLink(program)}
                </a>
                <Button icon={<RotateCw size={16} aria-hidden="true" />} busy={checking} onClick={() => void checkAgain()}>
                  {t.checkAgain}
                </Button>
              </>
            )}
          </div>
        )
      }
    </LoadView>
  );
}

/** The linked accounts of one provider: rows, rotation order, sign-in, and the workspace matrix. */
export function LinkedAccountsSection({
  program,
  provider,
  title,
  body,
  idPrefix,
  tenantId,
  workspaces,
  commands,
}: {
  program: string;
  provider: "claude" | "codex";
  title: string;
  body: string;
  idPrefix: string;
  tenantId: string | null;
  workspaces: WorkspaceRef[];
  commands: LinkedAccountCommands;
}) {
  const t = useTexts(linkedAccountTexts);
  const [installed, setInstalled] = useState(false);
  return (
    <section id={idPrefix}>
      <Card title={title}>
        <p className="muted">{body}</p>
        <ProgramStatus program={program} commands={commands} onStatus={setInstalled} />
        {tenantId ? (
          <AccountsBody
            key={tenantId}
            tenantId={tenantId}
            workspaces={workspaces}
            commands={commands}
            installed={installed}
            idPrefix={idPrefix}
            // The back end labels this computer's own login with a path, in English: it has its own words.
            ambientName={provider === "claude" ? t.ambientClaude : t.ambientCodex}
          />
        ) : (
          <p className="muted">{t.noWorkspace}</p>
        )}
      </Card>
    </section>
  );
}

function AccountsBody({
  tenantId,
  workspaces,
  commands,
  installed,
  idPrefix,
  ambientName,
}: {
  tenantId: string;
  workspaces: WorkspaceRef[];
  commands: LinkedAccountCommands;
  installed: boolean;
  idPrefix: string;
  ambientName: string;
}) {
  const t = useTexts(linkedAccountTexts);
  const c = useTexts(common);
  const [reloadKey, setReloadKey] = useState(0);
  const list = useLoad(() => commands.list(tenantId), [tenantId, reloadKey]);
  const [changed, setChanged] = useState<{ rows: LinkedAccountView[]; basis: LinkedAccountView[] | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [probes, setProbes] = useState<Record<string, string>>({});
  const [dismissed, setDismissed] = useState<Set<string>>(new Set());
  // A ref, not state: the drop can arrive before a re-render after the drag began.
  const dragFrom = useRef<number | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; label: string } | null>(null);
  const [flow, setFlow] = useState<Flow | null>(null);
  const flowRef = useRef<Flow | null>(null);
  flowRef.current = flow;
  const [label, setLabel] = useState("");
  const [code, setCode] = useState("");
  const [flowError, setFlowError] = useState<string | null>(null);
  const confirm = useConfirm();

  // An answer of a change shows until a newer read replaces what it was based on.
  const rows = list.state === "ok" ? (changed && changed.basis === list.data ? changed.rows : list.data) : null;
  const ambientIds = new Set((rows ?? []).filter((r) => r.is_ambient).map((r) => r.id));
  const nameOf = (row: { id: string; label: string }) => (ambientIds.has(row.id) ? ambientName : row.label);
  // Every change of an account reads the list again, or shows the rows a change answered; both tell
  // the other surfaces showing this computer's accounts.
  const reload = () => {
    setChanged(null);
    setReloadKey((n) => n + 1);
    machineAccountTruthChanged();
  };

  const act = async <T,>(run: () => R<T>, onOk: (data: T) => void) => {
    setBusy(true);
    setActionError(null);
    setNotice(null);
    try {
      const answer = await run();
      if (answer.status === "ok") onOk(answer.data);
      else setActionError(answer.error);
    } catch (e) {
      setActionError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const showRows = (next: LinkedAccountView[]) => {
    setChanged({ rows: next, basis: list.state === "ok" ? list.data : null });
    machineAccountTruthChanged();
  };
  // Removing the last account answers no rows, but the list then answers this computer's own
  // login: read it rather than show an empty panel a reload would contradict.
  const afterRemove = (next: LinkedAccountView[]) => (next.length === 0 ? reload() : showRows(next));

  // A sign-in started before this panel mounted (another page, a reload) is taken over as is.
  useEffect(() => {
    if (!commands.pendingLogin) return;
    let live = true;
    commands
      .pendingLogin(tenantId)
      .then((answer) => {
        if (!live || answer.status !== "ok" || !answer.data || flowRef.current) return;
        const adopted = answer.data;
        setFlow({ loginId: adopted.loginId, url: adopted.authorizeUrl, mode: adopted.mode, phase: "waiting", message: null, delayMs: 0, tick: 0 });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [commands, tenantId]);

  const handleStep = (loginId: string, step: FlowStep) => {
    if (flowRef.current?.loginId !== loginId) return; // an answer for a sign-in already left behind
    switch (step.kind) {
      case "wait":
        setFlow((f) => f && { ...f, phase: step.phase ?? "waiting", delayMs: nextPollDelay(step.delayMs), tick: f.tick + 1 });
        // A sign-in taken over while it was still preparing had no address yet; it may have one now.
        if (!flowRef.current.url && commands.pendingLogin) {
          commands
            .pendingLogin(tenantId)
            .then((answer) => {
              const url = answer.status === "ok" && answer.data?.loginId === loginId ? answer.data.authorizeUrl : "";
              if (url) setFlow((f) => (f && f.loginId === loginId ? { ...f, url } : f));
            })
            .catch(() => {});
        }
        return;
      case "linked":
        setFlow(null);
        setNotice(t.linked);
        reload();
        return;
      case "attention":
        setFlow(null);
        setNotice(step.message);
        reload();
        return;
      case "failed":
        setFlow(null);
        setFlowError(step.message);
        reload();
        return;
      case "cleanup":
        setFlow((f) => f && { ...f, phase: "cleanup", message: step.message });
        return;
    }
  };

  // A poll that could not be answered says so and asks again later: the sign-in may still be
  // running, and dropping it here would leave its program behind without a Cancel.
  const pollFailed = (loginId: string, message: string) => {
    if (flowRef.current?.loginId !== loginId) return;
    setFlowError(message);
    setFlow((f) => f && { ...f, delayMs: POLL_AFTER_FAILURE_MS, tick: f.tick + 1 });
  };

  // Polls the sign-in while it runs, at the pace the back end asks for.
  const polling = flow && flow.phase !== "cleanup" ? `${flow.loginId}#${flow.tick}` : null;
  useEffect(() => {
    const current = flowRef.current;
    if (!polling || !current) return;
    const loginId = current.loginId;
    const timer = window.setTimeout(() => {
      commands
        .loginPoll(tenantId, loginId)
        .then((answer) => {
          if (answer.status === "ok") {
            setFlowError(null);
            handleStep(loginId, answer.data);
          } else pollFailed(loginId, answer.error);
        })
        .catch((e) => pollFailed(loginId, errorText(e)));
    }, current.delayMs);
    return () => window.clearTimeout(timer);
    // handleStep reads only refs and setters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [polling, commands, tenantId]);

  const startFlow = (mode: PendingLoginMode, begin: SignInBegin) => {
    setFlowError(null);
    setCode("");
    setFlow({ loginId: begin.login_id, url: begin.authorize_url, mode, phase: "waiting", message: null, delayMs: nextPollDelay(undefined), tick: 0 });
  };

  const beginLink = async (e: FormEvent) => {
    e.preventDefault();
    setFlowError(null);
    await act(
      () => commands.loginBegin(tenantId, label.trim()),
      (begin) => {
        setLabel("");
        startFlow("add", begin);
      },
    );
  };

  const cancel = async () => {
    const current = flowRef.current;
    if (!current) return;
    // The flow stays until the back end confirms the program stopped.
    await act(
      () => commands.loginCancel(tenantId, current.loginId),
      () => {
        setFlow(null);
        reload();
      },
    );
  };

  const complete = async (e: FormEvent) => {
    e.preventDefault();
    const current = flowRef.current;
    const submit = commands.loginComplete;
    if (!current || !submit || !code.trim()) return;
    const pasted = code.trim();
    setCode("");
    setFlow({ ...current, phase: "completing" });
    try {
      const answer = await submit(tenantId, current.loginId, pasted);
      handleStep(current.loginId, answer.status === "ok" ? answer.data : { kind: "failed", message: answer.error });
    } catch (err) {
      handleStep(current.loginId, { kind: "failed", message: errorText(err) });
    }
  };

  const reorder = (ids: string[]) => void act(() => commands.reorder(tenantId, ids), showRows);

  const flowText = (f: Flow) => {
    if (f.phase === "preparing") return t.preparing;
    if (f.phase === "completing") return t.completing;
    return f.mode === "reauth" ? t.reauthing : t.signingIn;
  };

  return (
    <div className="stack">
      <LoadView load={list}>
        {() =>
          rows && rows.length > 0 ? (
            <>
              <p className="muted">{t.dragHint}</p>
              <ol className="list linked-accounts">
                {rows.map((row, index) => {
                  const name = nameOf(row);
                  const ids = rows.map((r) => r.id);
                  const probe = probes[row.id];
                  return (
                    <li
                      key={row.id}
                      className="list-row"
                      draggable={!busy}
                      data-account-id={row.id}
                      onDragStart={(e) => {
                        dragFrom.current = index;
                        e.dataTransfer.effectAllowed = "move";
                        e.dataTransfer.setData("text/plain", row.id);
                      }}
                      onDragOver={(e) => e.preventDefault()}
                      onDrop={(e) => {
                        e.preventDefault();
                        const from = dragFrom.current;
                        dragFrom.current = null;
                        if (from !== null && from !== index) reorder(moveTo(ids, from, index));
                      }}
                      onDragEnd={() => (dragFrom.current = null)}
                    >
                      <div className="stack">
                        <span>
                          <strong>{name}</strong> <span className="muted">{row.email ?? t.emailUnknown}</span>{" "}
                          <span className={`badge badge-${row.status}`}>{t.status(row.status)}</span>{" "}
                          {row.is_default && <span className="badge">{t.defaultMark}</span>}
                        </span>
                        {row.drift_notice && !dismissed.has(row.id) && (
                          <div className="banner banner-warning" role="status">
                            <span className="banner-text">{row.drift_notice}</span>
                            <Button
                              kind="ghost"
                              disabled={busy}
                              onClick={() =>
                                void act(
                                  () => commands.acknowledgeDrift(tenantId, row.id),
                                  () => {
                                    setDismissed((s) => new Set(s).add(row.id));
                                    machineAccountTruthChanged();
                                  },
                                )
                              }
                            >
                              {t.dismiss}
                            </Button>
                          </div>
                        )}
                        {probe && <span role="status">{t.checkResult(probe)}</span>}
                        {renaming?.id === row.id && commands.relabel && (
                          <form
                            className="row"
                            onSubmit={(e) => {
                              e.preventDefault();
                              const relabel = commands.relabel;
                              if (!relabel) return;
                              void act(
                                () => relabel(tenantId, row.id, renaming.label.trim()),
                                (next) => {
                                  setRenaming(null);
                                  showRows(next);
                                },
                              );
                            }}
                          >
                            <TextField
                              id={`${idPrefix}-relabel-${index}`}
                              label={t.relabelField}
                              value={renaming.label}
                              onChange={(e) => setRenaming({ id: row.id, label: e.target.value })}
                            />
                            <Button type="submit" busy={busy} disabled={!renaming.label.trim()}>
                              {t.saveLabel}
                            </Button>
                            <Button kind="ghost" onClick={() => setRenaming(null)}>
                              {c.cancel}
                            </Button>
                          </form>
                        )}
                      </div>
                      <span className="row">
                        <Button
                          disabled={busy}
                          onClick={() =>
                            void act(
                              () => commands.refresh(tenantId, row.id),
                              (probed) => {
                                setProbes((p) => ({ ...p, [row.id]: probed.status }));
                                // The probe may have changed the recorded health behind the badge.
                                reload();
                              },
                            )
                          }
                        >
                          {t.check}
                        </Button>
                        {/* Signing in again runs the program: offered only where it is installed. */}
                        {commands.reauthBegin && installed && (
                          <Button
                            disabled={busy || flow !== null}
                            onClick={() => {
                              const reauth = commands.reauthBegin;
                              if (reauth) void act(() => reauth(tenantId, row.id), (begin) => startFlow("reauth", begin));
                            }}
                          >
                            {t.signInAgain}
                          </Button>
                        )}
                        {commands.relabel && !row.is_ambient && (
                          <Button disabled={busy} onClick={() => setRenaming({ id: row.id, label: row.label })}>
                            {t.relabel}
                          </Button>
                        )}
                        <Button disabled={busy || index === 0} aria-label={t.moveUp(name)} onClick={() => reorder(moveTo(ids, index, index - 1))}>
                          ↑
                        </Button>
                        <Button
                          disabled={busy || index === rows.length - 1}
                          aria-label={t.moveDown(name)}
                          onClick={() => reorder(moveTo(ids, index, index + 1))}
                        >
                          ↓
                        </Button>
                        {!row.is_ambient && (
                          <Button
                            kind="ghost"
                            disabled={busy}
                            onClick={() =>
                              void confirm.ask({ title: t.removeConfirm(name), action: t.remove }).then((yes) => {
                                if (yes) void act(() => commands.remove(tenantId, row.id), afterRemove);
                              })
                            }
                          >
                            {t.remove}
                          </Button>
                        )}
                      </span>
                    </li>
                  );
                })}
              </ol>
            </>
          ) : (
            <p className="muted">{t.noAccounts}</p>
          )
        }
      </LoadView>
      {confirm.dialog}
      {actionError && <ErrorMessage text={actionError} retryLabel={c.tryAgain} />}
      {notice && <p role="status">{notice}</p>}
      {flowError && <ErrorMessage text={flowError} retryLabel={c.tryAgain} />}
      {list.state === "ok" &&
        (flow ? (
          <div className="stack login-flow" aria-live="polite">
            {flow.phase === "cleanup" ? (
              <>
                <p className="field-error" role="alert">
                  <FailureText text={flow.message ?? ""} />
                </p>
                <p className="muted">{t.cleanupHint}</p>
              </>
            ) : (
              <p role="status">{flowText(flow)}</p>
            )}
            {flow.phase !== "cleanup" &&
              (flow.url ? (
                <Button onClick={() => openExternal(flow.url)}>{t.reopen}</Button>
              ) : (
                <p className="muted">{t.noAddress}</p>
              ))}
            {commands.loginComplete && flow.phase !== "cleanup" && (
              <form className="row" onSubmit={(e) => void complete(e)}>
                <TextField
                  id={`${idPrefix}-code`}
                  label={t.codeField}
                  hint={t.codeHint}
                  value={code}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => setCode(e.target.value)}
                />
                <Button type="submit" disabled={!code.trim() || flow.phase === "completing"}>
                  {t.finishWithCode}
                </Button>
              </form>
            )}
            <Button kind="ghost" busy={busy} onClick={() => void cancel()}>
              {t.cancel}
            </Button>
          </div>
        ) : (
          installed && (
            <form className="row" onSubmit={(e) => void beginLink(e)}>
              <TextField id={`${idPrefix}-label`} label={t.labelField} hint={t.labelHint} value={label} onChange={(e) => setLabel(e.target.value)} />
              <Button type="submit" kind="primary" busy={busy} disabled={!label.trim()}>
                {t.linkAccount}
              </Button>
            </form>
          )
        ))}
      {list.state === "ok" && (
        <AccountGrantMatrix
          tenantId={tenantId}
          workspaces={workspaces}
          commands={commands.grants}
          reloadKey={reloadKey}
          idPrefix={idPrefix}
          nameOf={nameOf}
        />
      )}
    </div>
  );
}
