import {
  readNativeSession,
  readRunSettings,
  readsClientConversation,
  readTurn,
  TURN_ENDS,
  type NativeSession,
  type RunSettings,
  type ThreadTurn,
  type TurnEnd,
} from "../desks/agent/thread-turns";
import { commands, type JsonValue } from "../generated/commands";
import { RawKeys, readRaw, writeRaw } from "./storage";

// The member's recent work threads. A team workspace keeps its list in the interface's plain
// local store; a private workspace's list is sealed on the device by the back end and is read
// and written only through the snapshot commands, so none of it ever lands in plain storage.

export const THREAD_CAP = 50;
/** Turns kept per thread, the newest ones. */
export const THREAD_TURN_CAP = 12;
/**
 * The whole list's size as UTF-8 JSON, well under both the sealed snapshot's 1 MiB and the plain
 * store's quota, which every other key shares. Past it the oldest threads' oldest turns go first.
 */
export const THREADS_BYTE_BUDGET = 768 * 1024;

export interface WorkThread {
  id: string;
  title: string;
  desk: string;
  /** ISO time of the thread's latest progress; the list is ordered by it, newest first. */
  updatedAt: string;
  /** How its last turn ended; none on a list stored before turns were kept, or before one ended. */
  status?: TurnEnd;
  /** A turn read a client's conversation; kept when that turn itself is no longer kept. */
  clientRead?: boolean;
  /** The native session its latest native turn reported. */
  native?: NativeSession;
  /** Its turns, oldest first, at most the newest twelve. */
  turns?: ThreadTurn[];
  /** What its latest turn ran with; none on a list stored before they were kept. */
  settings?: RunSettings;
}

/** Where a scope's list lives. */
export interface ThreadHome {
  scopeId: string;
  sealed: boolean;
}

export type ThreadsLoad =
  | { state: "ok"; threads: WorkThread[] }
  | { state: "locked" }
  | { state: "error"; message: string };

function isThread(value: unknown): value is WorkThread {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.id === "string" &&
    v.id !== "" &&
    typeof v.title === "string" &&
    typeof v.desk === "string" &&
    typeof v.updatedAt === "string"
  );
}

// An entry of the first stored shape (id, title, desk, time) reads as a thread with no turns; the
// later fields are taken only where they read whole.
function readThread(value: WorkThread): WorkThread {
  const { id, title, desk, updatedAt } = value;
  const thread: WorkThread = { id, title, desk, updatedAt };
  const status = TURN_ENDS.find((e) => e === value.status);
  if (status) thread.status = status;
  if (value.clientRead === true) thread.clientRead = true;
  const native = readNativeSession(value.native);
  if (native) thread.native = native;
  const settings = readRunSettings(value.settings);
  if (settings) thread.settings = settings;
  if (Array.isArray(value.turns)) {
    const turns = (value.turns as unknown[]).map(readTurn).filter((t): t is ThreadTurn => t !== null);
    if (turns.length > 0) thread.turns = turns;
  }
  return thread;
}

/** The threads of a stored list; entries of another shape are passed over, never the whole list. */
export function readThreadList(value: unknown): WorkThread[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isThread).map(readThread);
}

const utf8 = new TextEncoder();
const bytesOf = (value: unknown) => utf8.encode(JSON.stringify(value)).length;

/**
 * The list within the byte budget: turns are given up oldest thread first, and within a thread
 * oldest turn first; every thread keeps its place, title and status in the list.
 */
export function withinBudget(list: WorkThread[], budget = THREADS_BYTE_BUDGET): WorkThread[] {
  const bare = list.map(({ turns: _turns, ...rest }) => rest);
  // Each kept turn adds its own JSON and a separator; each thread's first one also its key.
  const turnBytes = list.map((t) => (t.turns ?? []).map((turn) => bytesOf(turn) + 1));
  let total = bytesOf(bare) + turnBytes.reduce((sum, sizes) => sum + (sizes.length > 0 ? 10 + sizes.reduce((a, b) => a + b, 0) : 0), 0);
  if (total <= budget) return list;
  const kept = list.map((t) => t.turns?.length ?? 0);
  for (let i = list.length - 1; i >= 0 && total > budget; i--) {
    const sizes = turnBytes[i];
    let from = 0;
    while (from < sizes.length && total > budget) {
      total -= sizes[from] + (from === sizes.length - 1 ? 10 : 0);
      from += 1;
    }
    kept[i] = sizes.length - from;
  }
  return list.map((t, i) => {
    if ((t.turns?.length ?? 0) === kept[i]) return t;
    const { turns, ...rest } = t;
    return kept[i] > 0 && turns ? { ...rest, turns: turns.slice(-kept[i]) } : rest;
  });
}

/** The list with `thread` in it (replacing one of the same id), newest progress first, capped. */
export function withThread(list: WorkThread[], thread: WorkThread): WorkThread[] {
  const capped = thread.turns && thread.turns.length > THREAD_TURN_CAP ? { ...thread, turns: thread.turns.slice(-THREAD_TURN_CAP) } : thread;
  const rest = list.filter((t) => t.id !== thread.id);
  return withinBudget(
    [capped, ...rest]
      .map((t, i) => ({ t, i }))
      .sort((a, b) => (a.t.updatedAt === b.t.updatedAt ? a.i - b.i : a.t.updatedAt < b.t.updatedAt ? 1 : -1))
      .map(({ t }) => t)
      .slice(0, THREAD_CAP),
  );
}

/** What starts a turn: the thread, its desk, the task and, when known, what the turn runs with. */
export interface TurnStart {
  id: string;
  desk: string;
  task: string;
  settings?: RunSettings;
}

/** The thread as a turn starts in it: a new one is named after its first task; it keeps what the turn runs with. */
export function threadStarted(stored: WorkThread | undefined, start: TurnStart, at: Date): WorkThread {
  const thread = stored ? { ...stored, updatedAt: at.toISOString() } : { id: start.id, title: start.task, desk: start.desk, updatedAt: at.toISOString() };
  return start.settings ? { ...thread, settings: start.settings } : thread;
}

/**
 * The thread once `turn` has ended: the turn kept (in place of an earlier copy of itself), its
 * ending as the thread's status, a client read remembered, and its native session if it had one.
 */
export function threadWithTurn(
  stored: WorkThread | undefined,
  start: TurnStart,
  turn: ThreadTurn,
  native: NativeSession | null,
): WorkThread {
  const base = threadStarted(stored, start, new Date(turn.at));
  const earlier = base.turns ?? [];
  const at = earlier.findIndex((t) => t.runId === turn.runId);
  const turns = at === -1 ? [...earlier, turn] : earlier.map((t, i) => (i === at ? turn : t));
  const thread: WorkThread = { ...base, status: turns[turns.length - 1].ended, turns: turns.slice(-THREAD_TURN_CAP) };
  if (base.clientRead || readsClientConversation(turn.steps)) thread.clientRead = true;
  const session = native ?? base.native;
  if (session) thread.native = session;
  return thread;
}

// The plain store holds every team workspace's list, by workspace id.
function readPlain(): Record<string, unknown> {
  const raw = readRaw(RawKeys.threads);
  if (raw === null) return {};
  try {
    const value: unknown = JSON.parse(raw);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** A refusal that means the private workspace is locked on this device, not that it is empty. */
export function isLockedRefusal(message: string): boolean {
  return message.startsWith("personal_access:") || message.includes("personal workspace is locked");
}

export async function loadThreads(home: ThreadHome): Promise<ThreadsLoad> {
  if (!home.sealed) return { state: "ok", threads: readThreadList(readPlain()[home.scopeId]) };
  const read = await commands.personalThreadSnapshotRead(home.scopeId);
  if (read.status === "error") return isLockedRefusal(read.error) ? { state: "locked" } : { state: "error", message: read.error };
  return { state: "ok", threads: readThreadList(read.data.threads_json) };
}

// Changes are made one after another, each on the list the one before it stored, so two turns
// ending together both land.
let queue: Promise<unknown> = Promise.resolve();

/** Adds or refreshes one thread and stores the list where the scope keeps it. */
export function recordThread(home: ThreadHome, thread: WorkThread): Promise<ThreadsLoad> {
  return updateThread(home, thread.id, () => thread);
}

/** Changes one thread (`change` is given the stored one, if any) and stores the list. */
export function updateThread(home: ThreadHome, id: string, change: (stored: WorkThread | undefined) => WorkThread): Promise<ThreadsLoad> {
  const next = queue.then(() => writeChange(home, id, change));
  queue = next.catch(() => {});
  return next;
}

async function writeChange(home: ThreadHome, id: string, change: (stored: WorkThread | undefined) => WorkThread): Promise<ThreadsLoad> {
  const current = await loadThreads(home);
  // A locked or unreadable list is never overwritten with a list of one.
  if (current.state !== "ok") return current;
  const threads = withThread(current.threads, change(current.threads.find((t) => t.id === id)));
  if (!home.sealed) {
    const all = readPlain();
    all[home.scopeId] = threads;
    // Every team workspace shares the one key: past twice the budget, the others keep only their entries.
    if (bytesOf(all) > 2 * THREADS_BYTE_BUDGET)
      for (const scope of Object.keys(all)) if (scope !== home.scopeId) all[scope] = withinBudget(readThreadList(all[scope]), 0);
    return writeRaw(RawKeys.threads, JSON.stringify(all))
      ? { state: "ok", threads }
      : { state: "error", message: "local storage refused the thread list" };
  }
  const written = await commands.personalThreadSnapshotWrite(home.scopeId, threads as unknown as JsonValue);
  if (written.status === "error")
    return isLockedRefusal(written.error) ? { state: "locked" } : { state: "error", message: written.error };
  return { state: "ok", threads };
}
