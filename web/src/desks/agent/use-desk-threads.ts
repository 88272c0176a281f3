import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commands } from "../../generated/commands";
import { useRouter, useSearchParam } from "../../routing/router";
import { pageWasReloaded } from "../../lib/page-reload";
import { StorageKeys, readStored, removeStored, writeStored } from "../../lib/storage";
import { windowCameBack } from "../../routing/last-place";
import { loadThreads, threadStarted, threadWithTurn, updateThread, type ThreadHome, type ThreadsLoad, type WorkThread } from "../../lib/threads";
import type { OpenThread } from "./prior-history";
import { cutText, type NativeSession, type RunSettings, type ThreadTurn } from "./thread-turns";

/** A turn that has ended, as the run panel reports it. */
export interface EndedTurn {
  threadId: string;
  turn: ThreadTurn;
  native: NativeSession | null;
}

export interface DeskThreads {
  /** The workspace's list as last read or written; null while it loads. */
  view: ThreadsLoad | null;
  /** The last change could not be stored. */
  saveFailed: boolean;
  /** The thread the composer continues, when it is one of this desk's. */
  open: OpenThread | null;
  /** The thread chosen on this page, also while the list has yet to show it. */
  openId: string | null;
  /** The thread a run is working in right now. */
  liveId: string | null;
  choose: (thread: WorkThread) => void;
  startNew: () => void;
  started: (run: { threadId: string; task: string; settings?: RunSettings }) => void;
  ended: (ended: EndedTurn) => void;
}

/**
 * The desk page's threads: the list where the workspace keeps it, the one open on this desk
 * (`?thread=` names it, so a thread of another desk opens on its own desk), and each turn stored as
 * it starts and ends. A private workspace also keeps a finished turn as a sealed close-out memory.
 * `opened` is the thread open from the start where the address names none (a session continued
 * from the board).
 */
export function useDeskThreads(home: ThreadHome | null, desk: string, opened: string | null = null): DeskThreads {
  const { location, navigate } = useRouter();
  const asked = useSearchParam("thread");
  const [view, setView] = useState<ThreadsLoad | null>(null);
  const [saveFailed, setSaveFailed] = useState(false);
  const [openId, setOpenId] = useState<string | null>(asked ?? opened);
  const [liveId, setLiveId] = useState<string | null>(null);
  const tasks = useRef(new Map<string, string>());
  const closed = useRef(new Set<string>());
  const scope = home?.scopeId ?? null;
  const sealed = home?.sealed ?? false;
  const current = useRef(scope);
  current.current = scope;

  useEffect(() => {
    if (asked !== null) setOpenId(asked);
  }, [asked]);

  // The thread open on this desk comes back after a reload of the window, as the address would bring
  // it, and when the window starts again where the member was.
  const remembered = scope === null ? null : StorageKeys.deskOpenThread(scope, desk);
  useEffect(() => {
    if (remembered === null || asked !== null || opened !== null || !(pageWasReloaded() || windowCameBack())) return;
    const stored = readStored<string | null>(remembered, null, (v): v is string => typeof v === "string", "local");
    if (stored !== null) setOpenId((id) => id ?? stored);
    // Read once per workspace and desk; later choices write it below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [remembered]);
  useEffect(() => {
    if (remembered === null) return;
    if (openId === null) removeStored(remembered, "local");
    else writeStored(remembered, openId, "local");
  }, [remembered, openId]);

  useEffect(() => {
    setView(null);
    setSaveFailed(false);
    if (scope === null) return;
    let live = true;
    void loadThreads({ scopeId: scope, sealed }).then((answer) => live && setView(answer));
    return () => {
      live = false;
    };
  }, [scope, sealed]);

  // A write's answer is the newest word on the list, unless the member has moved to another workspace.
  const apply = useCallback((from: string, written: Promise<ThreadsLoad>) => {
    void written.then((answer) => {
      if (current.current !== from) return;
      if (answer.state === "error") return setSaveFailed(true);
      setSaveFailed(false);
      setView(answer);
    });
  }, []);

  const started = useCallback(
    (run: { threadId: string; task: string; settings?: RunSettings }) => {
      setOpenId(run.threadId);
      setLiveId(run.threadId);
      if (scope === null) return;
      tasks.current.set(run.threadId, tasks.current.get(run.threadId) ?? run.task);
      const start = { id: run.threadId, desk, task: run.task, settings: run.settings };
      apply(scope, updateThread({ scopeId: scope, sealed }, run.threadId, (stored) => threadStarted(stored, start, new Date())));
    },
    [scope, sealed, desk, apply],
  );

  const ended = useCallback(
    ({ threadId, turn, native }: EndedTurn) => {
      setLiveId((id) => (id === threadId ? null : id));
      if (scope === null) return;
      const start = { id: threadId, desk, task: tasks.current.get(threadId) ?? turn.task };
      apply(scope, updateThread({ scopeId: scope, sealed }, threadId, (stored) => threadWithTurn(stored, start, turn, native)));
      if (sealed && turn.ended === "completed" && turn.answer !== null && !closed.current.has(turn.runId)) {
        closed.current.add(turn.runId);
        // The finished piece of work, sealed on this device; a locked workspace keeps nothing.
        void commands
          .personalMemoryWrite(scope, "outcome", `thread-turn:${turn.runId}`, { thread_id: threadId, run_id: turn.runId, desk }, cutText(`${turn.task}\n\n${turn.answer}`))
          .catch(() => undefined);
      }
    },
    [scope, sealed, desk, apply],
  );

  const choose = useCallback(
    (thread: WorkThread) => {
      setOpenId(thread.id);
      navigate(`/agents/${thread.desk}/?thread=${encodeURIComponent(thread.id)}`);
    },
    [navigate],
  );

  const startNew = useCallback(() => {
    setOpenId(null);
    if (asked !== null) navigate(location.pathname, { replace: true });
  }, [asked, navigate, location.pathname]);

  const found = view?.state === "ok" ? view.threads.find((t) => t.id === openId && t.desk === desk) : undefined;
  const open = useMemo<OpenThread | null>(
    () =>
      found
        ? { id: found.id, turns: found.turns ?? [], clientRead: found.clientRead === true, native: found.native ?? null, settings: found.settings ?? null }
        : null,
    [found],
  );
  return { view, saveFailed, open, openId, liveId, choose, startNew, started, ended };
}
