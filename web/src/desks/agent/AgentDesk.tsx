import { useEffect, useMemo, useReducer, useRef, useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card } from "../../components/ui";
import {
  commands,
  type AgentEngine,
  type AgentModel,
  type AgentRunRequest,
  type CapabilityMode,
  type ConsentAnswer,
  type ReasoningEffort,
  type ThreadWorktree,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { isCommandNotFound } from "../../lib/ipc";
import { isOneOf, StorageKeys, useStoredValue } from "../../lib/storage";
import { useLoad } from "../../lib/use-load";
import { ConsentCard } from "./ConsentCard";
import { FolderPicker } from "./FolderPicker";
import { RunChoices } from "./RunChoices";
import { StartingTasks } from "./StartingTasks";
import { TaskField } from "./TaskField";
import { useRunRoutes } from "./use-run-routes";
import { decodeRoute, EFFORTS, MODELS, ROUTED } from "./run-route";
import { withEarlierTurns, withGrantedTools, withModelChoice, withRoute, withSurfaceWords } from "./run-request";
import { consentOutcome, newRunId, type AgentRunResult } from "./review";
import { RulesView } from "./RulesView";
import { RunSummary } from "./RunSummary";
import { RunTools } from "./RunTools";
import { LiveControls } from "./LiveControls";
import { RunModes } from "./RunOptions";
import { useTaskDraft } from "./use-task-draft";
import { ToolsPicker } from "./ToolsPicker";
import { grantedToolKeysFor } from "../../lib/tool-grants";
import { settled } from "../../lib/settled";
import { stepsReducer } from "./steps";
import { agentDeskTexts } from "./texts";
import type { OpenThread } from "./prior-history";
import type { RunSettings } from "./thread-turns";
import { ThreadView, TurnFailure, TurnView } from "./ThreadView";
import { endedText, threadsTexts } from "./threads-texts";
import type { EndedTurn } from "./use-desk-threads";
import { useTurnRecord, type RunEnding } from "./use-turn-record";
import { useFollow } from "./use-follow";
import "./agent-desk.css";
import "./composer.css";
import { FailureText } from "../../components/FailureText";

// Kept where callers have always found them.
export { ConsentCard } from "./ConsentCard";
export { ChangeRow, RunSummary } from "./RunSummary";
export { RulesView } from "./RulesView";
export { withAccount } from "./run-request";

type Mode = CapabilityMode;
type Engine = AgentEngine;

/**
 * A task the desk's canvas hands to the composer; each new `id` is one more start. `context` names
 * the records the task is about, for the model only: the member reads names, the run reads ids.
 */
export type HandedTask = { id: string; task: string; context?: string };


type Phase =
  | { kind: "idle" }
  | { kind: "preparing" }
  | { kind: "live"; runId: string; task: string }
  | { kind: "done"; runId: string; task: string; result: AgentRunResult }
  | { kind: "failed"; runId: string | null; task: string; message: string };

/** The run panel of a desk: composer, live steps, consent, steering, stop, summary and undo. */
export function AgentDesk({
  deskSlug,
  recallTenantId,
  onRunStarted,
  onCheckout,
  account = null,
  onAccount,
  handed = null,
  onRunEnded,
  surfaceWords,
  question = null,
  company = false,
  thread = null,
  onTurnEnded,
  onNewThread,
}: {
  deskSlug: string;
  recallTenantId: string | null;
  /** Told once a run is under way, with the thread it belongs to, its task and what it runs with. */
  onRunStarted?: (run: { threadId: string; task: string; settings: RunSettings }) => void;
  /** Told the thread's own checkout whenever it changes (null once released or outside a repository). */
  onCheckout?: (worktree: ThreadWorktree | null) => void;
  /** The member's stored account choice for this desk's runs (see run-route); none lets the task choose. */
  account?: string | null;
  /** Offers the account choice; told the member's new choice. */
  onAccount?: (account: string | null) => void;
  /** A task from the canvas: filled in, and started at once when a folder is set. */
  handed?: HandedTask | null;
  /** Told each time a run has ended, however it ended. */
  onRunEnded?: () => void;
  /** The desk's brief and context for a run, read as it starts; none sends null for both. */
  surfaceWords?: () => Promise<{ brief: string | null; context: string | null }>;
  /** A question handed over by link (the brain's hand-off): filled into the task, never started. */
  question?: string | null;
  /** The viewed workspace is a company's: its subscription is offered. */
  company?: boolean;
  /** The thread the composer continues: its turns are shown and the next run follows them. */
  thread?: OpenThread | null;
  /** Told each ended turn, again as late steps of it arrive. */
  onTurnEnded?: (ended: EndedTurn) => void;
  /** Offers "New thread"; told when the member starts one. */
  onNewThread?: () => void;
}) {
  const t = useTexts(agentDeskTexts);
  const th = useTexts(threadsTexts);
  const c = useTexts(common);
  const [task, setTask] = useTaskDraft(recallTenantId, deskSlug, t.taskLost);
  const [folder, setFolder] = useState("");
  const [write, setWrite] = useState<Mode>("ask");
  const [exec, setExec] = useState<Mode>("ask");
  const [engine, setEngine] = useState<Engine>("velmoria");
  const [rulesOn, setRulesOn] = useState(true);
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const [steps, dispatch] = useReducer(stepsReducer, {});
  const [threadId, setThreadId] = useState(() => thread?.id ?? newRunId());
  const [checkout, setCheckout] = useState<{ typed: string; worktree: ThreadWorktree } | null>(null);
  const [checkoutNote, setCheckoutNote] = useState<string | null>(null);
  const checkoutWorktree = checkout?.worktree ?? null;
  useEffect(() => onCheckout?.(checkoutWorktree), [checkoutWorktree, onCheckout]);
  const [releasing, setReleasing] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [stopNote, setStopNote] = useState<string | null>(null);
  const engineSetting = useLoad(() => commands.claudeCodeEngineGet(), []);
  const enginesOffered = engineSetting.state === "ok" && engineSetting.data === true;
  const accountsOffered = onAccount !== undefined && recallTenantId !== null;
  const routes = useRunRoutes(recallTenantId, company, accountsOffered);
  const [model, setModel] = useStoredValue<AgentModel>(StorageKeys.yourCall(deskSlug, "model"), "auto", isOneOf(MODELS));
  const [effort, setEffort] = useStoredValue<ReasoningEffort>(StorageKeys.yourCall(deskSlug, "effort"), "auto", isOneOf(EFFORTS));
  // Why a start did not go: a handed task waits for its folder, and so does one the member sent.
  const [folderNote, setFolderNote] = useState<"handed" | "first" | null>(null);
  // The granted tools a run was sent, shown with that run.
  const [runTools, setRunTools] = useState<{ runId: string; keys: string[]; said: boolean } | null>(null);

  useBackendEvent(BackendEvents.agentStep, (payload) => dispatch({ kind: "event", payload }));
  useEffect(() => {
    if (question && question.trim() !== "") setTask(question);
  }, [question]);

  // A thread opened from the list takes the composer over; its checkout is found again on its next run.
  const openedId = thread?.id ?? null;
  useEffect(() => {
    if (openedId === null || openedId === threadId) return;
    setThreadId(openedId);
    setPhase({ kind: "idle" });
    setCheckout(null);
    setCheckoutNote(null);
    // It goes on with what it last ran with, so its next turn needs no new choice.
    const kept = thread?.settings ?? null;
    if (kept !== null) {
      setFolder(kept.folder);
      setWrite(kept.write);
      setExec(kept.exec);
      setModel(kept.model);
      setEffort(kept.effort);
      if (onAccount && kept.account !== account) onAccount(kept.account);
    }
    // Only a newly opened thread acts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openedId]);

  const ending = useMemo<RunEnding | null>(
    () =>
      phase.kind === "done" ? { runId: phase.runId, result: phase.result }
      : phase.kind === "failed" && phase.runId !== null ? { runId: phase.runId, failure: phase.message }
      : null,
    [phase],
  );
  const record = useTurnRecord(ending, ending ? steps[ending.runId]?.steps : undefined, onTurnEnded);

  // The turn on show stays in view while it runs and when its answer comes.
  const turnRef = useRef<HTMLElement>(null);
  useFollow(turnRef, phase.kind === "live" || phase.kind === "done" || phase.kind === "failed" ? phase.runId : null);

  // Escape stops a running run, unless a menu or a dialog open on the page takes it first.
  const stopRef = useRef<(() => Promise<void>) | null>(null);
  const running = phase.kind === "live";
  useEffect(() => {
    if (!running) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"], [role="listbox"]')) return;
      e.preventDefault();
      void stopRef.current?.();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [running]);

  // A handed task starts through the latest render's start, so it sees the folder as it is now.
  const beginRef = useRef<((task: string) => Promise<void>) | null>(null);
  const handledRef = useRef<string | null>(null);
  const handedContextRef = useRef<{ task: string; context: string } | null>(null);
  useEffect(() => {
    if (!handed || handledRef.current === handed.id) return;
    handledRef.current = handed.id;
    handedContextRef.current = handed.context ? { task: handed.task, context: handed.context } : null;
    setTask(handed.task);
    if (folder.trim() === "") setFolderNote("handed");
    else void beginRef.current?.(handed.task);
    // Only a new hand-off acts; the folder is read as it stands at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handed]);

  if (!inDesktopShell())
    return (
      <Card title={t.composerTitle} className="agent-desk">
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );

  // A stored choice the lists no longer hold is no choice: the task chooses again.
  const listed = routes.options.find((o) => o.value === account);
  const chosenAccount = routes.settled && !listed ? null : account;
  const route = !accountsOffered ? ROUTED : (listed?.route ?? decodeRoute(chosenAccount));

  const live = phase.kind === "live" ? phase.runId : null;
  const busy = phase.kind === "preparing" || live !== null;

  const start = async (e: FormEvent) => {
    e.preventDefault();
    await begin(task);
  };

  const begin = async (task: string) => {
    if (busy || task.trim() === "") return;
    if (folder.trim() === "") return setFolderNote((note) => note ?? "first");
    setFolderNote(null);
    setPhase({ kind: "preparing" });
    setStopNote(null);
    setCheckoutNote(null);
    // The thread works in its own checkout when the folder is in a repository; asked with the
    // checkout's own folder after the first time, so the run lands at the same place.
    const typed = folder.trim();
    const ensureFrom = checkout && checkout.typed === typed ? checkout.worktree.folder : typed;
    const ensured = await settled(() => commands.threadWorktreeEnsure(ensureFrom, threadId));
    if (ensured.status === "error") {
      setPhase({ kind: "failed", runId: null, task: task.trim(), message: t.checkoutFailed(ensured.error) });
      return;
    }
    setCheckout(ensured.data ? { typed, worktree: ensured.data } : null);
    const runId = newRunId();
    dispatch({ kind: "started", runId });
    setPhase({ kind: "live", runId, task: task.trim() });
    // Sent: the task now stands in the thread, and the composer waits for the next one.
    setTask("");
    const read = surfaceWords ? await surfaceWords() : { brief: null, context: null };
    // The hand-off's records go with the task they came with, as long as it was sent unchanged.
    const handedContext = handedContextRef.current?.task.trim() === task.trim() ? handedContextRef.current.context : null;
    handedContextRef.current = null;
    const words = handedContext ? { ...read, context: read.context ? `${handedContext}\n\n${read.context}` : handedContext } : read;
    // A thread goes on with the tools it was sent, of those its desk is still granted.
    const granted = grantedToolKeysFor(recallTenantId, deskSlug);
    const keptTools = thread && thread.id === threadId ? thread.settings?.tools : undefined;
    const toolKeys = keptTools ? granted.filter((k) => keptTools.includes(k)) : granted;
    // Said by a thread's first turn, and again only by a turn that runs with other tools.
    const followsOn = thread !== null && thread.id === threadId && thread.turns.length > 0 && keptTools !== undefined;
    const sameTools = followsOn && keptTools.length === toolKeys.length;
    setRunTools({ runId, keys: toolKeys, said: !sameTools });
    const base: AgentRunRequest = {
      run_id: runId,
      task,
      workspace_root: ensured.data ? ensured.data.path : typed,
      policy: { write, exec },
      operating_rules: rulesOn ? "on" : "off",
      persona_slug: deskSlug,
      recall_tenant_id: recallTenantId,
    };
    if (enginesOffered) base.engine = engine;
    const routed = withGrantedTools(withSurfaceWords(withModelChoice(withRoute(base, route), route, model, effort), words), toolKeys);
    const req = withEarlierTurns(routed, thread && thread.id === threadId ? thread : null, (end) => endedText(end, th));
    record.started(runId, threadId, task.trim());
    onRunStarted?.({ threadId, task: task.trim(), settings: { folder: typed, account: chosenAccount, model, effort, tools: toolKeys, write, exec } });
    const reply = await settled(() => commands.agentRun(req));
    record.answered(runId);
    dispatch({ kind: "ended", runId });
    onRunEnded?.();
    setStopping(false);
    setPhase(
      reply.status === "ok"
        ? { kind: "done", runId, task: task.trim(), result: reply.data }
        : { kind: "failed", runId, task: task.trim(), message: isCommandNotFound(reply.error) ? c.notInThisVersion : t.startFailed(reply.error) },
    );
  };

  beginRef.current = begin;

  const answer = async (runId: string, requestId: string, choice: ConsentAnswer) => {
    dispatch({ kind: "answering", runId, requestId });
    const reply = await settled(() => commands.agentConsentAnswer(runId, requestId, choice));
    dispatch({ kind: "answered", runId, requestId, outcome: consentOutcome(choice, reply) });
  };

  const sendSteer = async (words: string) => {
    if (live === null) return false;
    const reply = await settled(() => commands.agentSteer(live, words));
    return reply.status === "ok" && reply.data;
  };

  const stop = async () => {
    if (live === null || stopping) return;
    setStopping(true);
    const reply = await settled(() => commands.agentCancel(live));
    if (!(reply.status === "ok" && reply.data)) {
      setStopping(false);
      setStopNote(t.stopMissed);
    }
  };

  stopRef.current = stop;

  const release = async () => {
    if (!checkout || releasing) return;
    setReleasing(true);
    const reply = await settled(() => commands.threadWorktreeRelease(checkout.worktree));
    setReleasing(false);
    if (reply.status === "error") setCheckoutNote(reply.error);
    else if (reply.data.removed) {
      setCheckout(null);
      setThreadId(newRunId());
      setCheckoutNote(t.released);
    } else setCheckoutNote(t.kept(reply.data.kept_because ?? ""));
  };

  const shownRun = phase.kind === "live" || phase.kind === "done" || phase.kind === "failed" ? phase.runId : null;
  const run = shownRun !== null ? steps[shownRun] : undefined;
  const earlier = thread && thread.id === threadId ? thread.turns.filter((turn) => turn.runId !== shownRun) : [];

  const startNewThread = () => {
    setThreadId(newRunId());
    setPhase({ kind: "idle" });
    setCheckout(null);
    setCheckoutNote(null);
    setTask("");
    onNewThread?.();
  };

  const failureText = phase.kind === "failed" ? phase.message : phase.kind === "done" && phase.result.stop_reason !== "completed" ? phase.result.stop_detail : null;
  const current =
    shownRun !== null && (phase.kind === "live" || phase.kind === "done" || phase.kind === "failed") ? (
      <TurnView
        articleRef={turnRef}
        n={earlier.length + 1}
        before={earlier.at(-1)?.steps ?? null}
        task={phase.task}
        run={run ?? { steps: [], cards: [], settled: [] }}
        answer={phase.kind === "done" ? phase.result.final_answer : null}
        ending={failureText}
        footer={
          phase.kind === "failed" ? (
            <TurnFailure text={phase.message} />
          ) : phase.kind === "done" ? (
            <RunSummary runId={phase.runId} result={phase.result} />
          ) : null
        }
      >
        {runTools?.runId === shownRun && runTools.said ? <RunTools keys={runTools.keys} /> : null}
        {run
          ? run.cards.map((card) => (
              <ConsentCard
                key={card.request.request_id}
                card={card}
                onAnswer={(choice) => void answer(shownRun, card.request.request_id, choice)}
              />
            ))
          : null}
        {live !== null ? (
          <LiveControls
            steps={run?.steps ?? []}
            openCards={run?.cards.length ?? 0}
            onSteer={sendSteer}
            onStop={() => void stop()}
            stopping={stopping}
            stopNote={stopNote}
          />
        ) : null}
      </TurnView>
    ) : null;

  // With a thread on show the card is the conversation, under the thread's own heading.
  const hasTurns = earlier.length > 0 || shownRun !== null;
  return (
    <Card title={hasTurns ? undefined : t.composerTitle} className="agent-desk">
      <ThreadView turns={earlier} current={current} currentSteps={run?.steps ?? []} hint={!busy} />
      {onNewThread && hasTurns ? (
        <div className="row thread-actions">
          <Button onClick={startNewThread} disabled={busy}>
            {th.newThread}
          </Button>
        </div>
      ) : null}
      <form className="stack" aria-label={t.composerTitle} onSubmit={(e) => void start(e)}>
        <StartingTasks deskSlug={deskSlug} onChoose={setTask} disabled={busy} />
        <TaskField value={task} onChange={setTask} folder={folder} scopeId={recallTenantId} deskSlug={deskSlug} />
        <FolderPicker folder={folder} onFolder={setFolder} busy={busy} recallTenantId={recallTenantId} deskSlug={deskSlug} />
        {folderNote !== null && folder.trim() === "" && (
          <p role="status">{folderNote === "handed" ? t.handedNeedsFolder : recallTenantId ? t.folderFirst : t.folderFirstChooseOnly}</p>
        )}
        <div className="run-choices">
          <RunModes write={write} onWrite={setWrite} exec={exec} onExec={setExec} engine={enginesOffered ? engine : null} onEngine={setEngine} />
          <RunChoices
            options={accountsOffered ? routes.options : null}
            partial={accountsOffered && routes.partial}
            accountValue={chosenAccount ?? ""}
            onAccount={(value) => onAccount?.(value)}
            route={route}
            model={model}
            onModel={setModel}
            effort={effort}
            onEffort={setEffort}
          />
        </div>
        <ToolsPicker deskSlug={deskSlug} tenantId={recallTenantId} />
        <label className="choice">
          <input type="checkbox" checked={rulesOn} onChange={(e) => setRulesOn(e.target.checked)} /> {t.carryRules}
        </label>
        <Button kind="primary" type="submit" disabled={task.trim() === ""} busy={busy}>
          {t.start}
        </Button>
      </form>
      <RulesView mode={rulesOn ? "on" : "off"} />

      {checkout ? (
        <section className="stack" aria-label={t.checkoutTitle}>
          <h3>{t.checkoutTitle}</h3>
          <p>{t.checkoutBranch(checkout.worktree.branch)}</p>
          <p>{t.checkoutPath(checkout.worktree.path)}</p>
          <Button busy={releasing} disabled={busy} onClick={() => void release()}>
            {t.release}
          </Button>
        </section>
      ) : null}
      {checkoutNote !== null ? <p role="status">{checkoutNote}</p> : null}

      {phase.kind === "preparing" ? <p className="muted" aria-busy="true">{t.starting}</p> : null}
      {phase.kind === "failed" && phase.runId === null ? <p role="alert"><FailureText text={phase.message} /></p> : null}
    </Card>
  );
}
