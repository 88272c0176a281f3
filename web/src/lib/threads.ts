import { commands, type JsonValue } from "../generated/commands";
import { RawKeys, readRaw, writeRaw } from "./storage";

// The member's recent work threads. A team workspace keeps its list in the interface's plain
// local store; a private workspace's list is sealed on the device by the back end and is read
// and written only through the snapshot commands, so none of it ever lands in plain storage.

export const THREAD_CAP = 50;

export interface WorkThread {
  id: string;
  title: string;
  desk: string;
  /** ISO time of the thread's latest progress; the list is ordered by it, newest first. */
  updatedAt: string;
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

/** The threads of a stored list; entries of another shape are passed over, never the whole list. */
export function readThreadList(value: unknown): WorkThread[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(isThread)
    .map(({ id, title, desk, updatedAt }) => ({ id, title, desk, updatedAt }));
}

/** The list with `thread` in it (replacing one of the same id), newest progress first, capped. */
export function withThread(list: WorkThread[], thread: WorkThread): WorkThread[] {
  const rest = list.filter((t) => t.id !== thread.id);
  return [thread, ...rest]
    .map((t, i) => ({ t, i }))
    .sort((a, b) => (a.t.updatedAt === b.t.updatedAt ? a.i - b.i : a.t.updatedAt < b.t.updatedAt ? 1 : -1))
    .map(({ t }) => t)
    .slice(0, THREAD_CAP);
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

/** Adds or refreshes one thread and stores the list where the scope keeps it. */
export async function recordThread(home: ThreadHome, thread: WorkThread): Promise<ThreadsLoad> {
  const current = await loadThreads(home);
  // A locked or unreadable list is never overwritten with a list of one.
  if (current.state !== "ok") return current;
  const threads = withThread(current.threads, thread);
  if (!home.sealed) {
    const all = readPlain();
    all[home.scopeId] = threads;
    return writeRaw(RawKeys.threads, JSON.stringify(all))
      ? { state: "ok", threads }
      : { state: "error", message: "local storage refused the thread list" };
  }
  const written = await commands.personalThreadSnapshotWrite(home.scopeId, threads as unknown as JsonValue);
  if (written.status === "error")
    return isLockedRefusal(written.error) ? { state: "locked" } : { state: "error", message: written.error };
  return { state: "ok", threads };
}
