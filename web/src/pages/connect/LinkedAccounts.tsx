import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import type { PendingLoginMode } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { machineAccountTruthChanged } from "../../lib/machine-accounts";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { AccountGrantMatrix } from "./AccountGrantMatrix";
import { nextPollDelay } from "./accounts-model";
import { linkedAccountTexts } from "./texts";
import type { WorkspaceRef } from "./workspaces";
import { FailureText } from "../../components/FailureText";
import { ProgramStatus } from "./ProgramStatus";
import { LinkedAccountRow } from "./LinkedAccountRow";
import { openExternal, type FlowStep, type LinkedAccountCommands, type LinkedAccountView, type Act, type SignInBegin } from "./linked-account-commands";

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
  // Not known until the program's status is read.
  const [installed, setInstalled] = useState<boolean | null>(null);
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
            provider={provider}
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
  provider,
  idPrefix,
  ambientName,
}: {
  tenantId: string;
  workspaces: WorkspaceRef[];
  commands: LinkedAccountCommands;
  installed: boolean | null;
  provider: "claude" | "codex";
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

  const act: Act = async (run, onOk) => {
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

  // A provider without a sign-in of its own for a row signs in by linking an account.
  const signInByLink = async (name: string) => {
    setFlowError(null);
    await act(() => commands.loginBegin(tenantId, name), (begin) => startFlow("add", begin));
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
                {rows.map((row, index) => (
                  <LinkedAccountRow
                    key={row.id}
                    tenantId={tenantId}
                    idPrefix={idPrefix}
                    commands={commands}
                    row={row}
                    index={index}
                    ids={rows.map((r) => r.id)}
                    name={nameOf(row)}
                    probe={probes[row.id]}
                    busy={busy}
                    provider={provider}
                    installed={installed}
                    onSignIn={() => void signInByLink(row.is_ambient ? t.codexSignInLabel : row.label)}
                    signingIn={flow !== null}
                    dismissed={dismissed.has(row.id)}
                    renaming={renaming}
                    dragFrom={dragFrom}
                    act={act}
                    ask={confirm.ask}
                    reorder={reorder}
                    reload={reload}
                    showRows={showRows}
                    afterRemove={afterRemove}
                    startFlow={startFlow}
                    onRenaming={setRenaming}
                    onDismissed={() => setDismissed((s) => new Set(s).add(row.id))}
                    onProbed={(status) => setProbes((p) => ({ ...p, [row.id]: status }))}
                  />
                ))}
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
          installed === true && (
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
