import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RecentThreads } from "../desks/agent/RecentThreads";
import { useDeskThreads } from "../desks/agent/use-desk-threads";
import { LocaleProvider } from "../i18n/locale";
import { RouterProvider } from "../routing/router";
import { flush, installBridge } from "../test/fake-bridge";
import { RawKeys } from "./storage";
import type { ThreadTurn } from "../desks/agent/thread-turns";
import {
  loadThreads,
  readThreadList,
  recordThread,
  THREAD_CAP,
  THREAD_TURN_CAP,
  THREADS_BYTE_BUDGET,
  threadWithTurn,
  updateThread,
  withinBudget,
  withThread,
  type ThreadHome,
  type WorkThread,
} from "./threads";

const turn = (runId: string, over: Partial<ThreadTurn> = {}): ThreadTurn => ({
  runId,
  task: `task of ${runId}`,
  at: "2026-03-01T10:00:00.000Z",
  steps: [{ type: "tool_result", tool: "read_file", ok: true, observation: `read by ${runId}` }],
  stepsDropped: 0,
  answer: `answer of ${runId}`,
  ended: "completed",
  detail: null,
  ...over,
});
const start = { id: "t1", desk: "engineering", task: "first task" };
const thread = (id: string, updatedAt: string, title = `task ${id}`): WorkThread => ({ id, title, desk: "engineering", updatedAt });
/** The desk page's list as it reads it. */
function Listed({ home }: { home: ThreadHome }) {
  return (
    <RouterProvider>
      <LocaleProvider>
        <ListedThreads home={home} />
      </LocaleProvider>
    </RouterProvider>
  );
}
function ListedThreads({ home }: { home: ThreadHome }) {
  const threads = useDeskThreads(home, "engineering");
  return <RecentThreads view={threads.view} desk="engineering" />;
}

const LOCKED = "personal memory store error: personal workspace is locked. Unlock it before reading your threads.";

describe("the thread list", () => {
  beforeEach(() => window.localStorage.clear());

  it("keeps one entry per thread, newest progress first, at most fifty", () => {
    let list: WorkThread[] = [];
    for (let i = 0; i < THREAD_CAP + 5; i++) list = withThread(list, thread(`t${i}`, `2026-03-01T10:${String(i).padStart(2, "0")}:00Z`));
    expect(list).toHaveLength(THREAD_CAP);
    expect(list[0].id).toBe(`t${THREAD_CAP + 4}`);
    expect(list.at(-1)?.id).toBe("t5");
    const refreshed = withThread(list, thread("t5", "2026-03-02T00:00:00Z", "renamed"));
    expect(refreshed).toHaveLength(THREAD_CAP);
    expect(refreshed[0]).toEqual(thread("t5", "2026-03-02T00:00:00Z", "renamed"));
    expect(refreshed.filter((t) => t.id === "t5")).toHaveLength(1);
  });

  it("passes over entries of another shape, never the whole list", () => {
    expect(readThreadList(null)).toEqual([]);
    expect(readThreadList({ id: "x" })).toEqual([]);
    expect(readThreadList([thread("a", "1"), { id: "b" }, 5, { ...thread("c", "2"), extra: 1 }])).toEqual([thread("a", "1"), thread("c", "2")]);
  });

  it("a team workspace keeps its list in the plain store, by workspace, without the back end", async () => {
    const bridge = installBridge({});
    window.localStorage.setItem(RawKeys.threads, JSON.stringify({ other: [thread("o", "1")] }));
    const saved = await recordThread({ scopeId: "acme", sealed: false }, thread("a", "2026-03-01T00:00:00Z"));
    expect(saved).toEqual({ state: "ok", threads: [thread("a", "2026-03-01T00:00:00Z")] });
    expect(JSON.parse(window.localStorage.getItem(RawKeys.threads) ?? "null")).toEqual({
      other: [thread("o", "1")],
      acme: [thread("a", "2026-03-01T00:00:00Z")],
    });
    expect(bridge.calls).toEqual([]);
  });

  it("a private workspace's list goes only through the sealed snapshot", async () => {
    let stored: unknown = [thread("old", "2026-02-01T00:00:00Z")];
    const bridge = installBridge({
      personal_thread_snapshot_read: () => ({ ok: true, threads_json: stored }),
      personal_thread_snapshot_write: (args) => {
        stored = (args as { threadsJson: unknown }).threadsJson;
        return { ok: true };
      },
    });
    const saved = await recordThread({ scopeId: "brain", sealed: true }, thread("new", "2026-03-01T00:00:00Z"));
    expect(saved.state).toBe("ok");
    expect(bridge.callsOf("personal_thread_snapshot_write")).toEqual([
      { scopeId: "brain", threadsJson: [thread("new", "2026-03-01T00:00:00Z"), thread("old", "2026-02-01T00:00:00Z")] },
    ]);
    expect(window.localStorage.getItem(RawKeys.threads)).toBeNull();
    expect(Object.keys(window.localStorage)).toEqual([]);
  });

  it("a locked private workspace reads as locked and its sealed list is never overwritten", async () => {
    const bridge = installBridge({
      personal_thread_snapshot_read: () => {
        throw LOCKED;
      },
      personal_thread_snapshot_write: () => ({ ok: true }),
    });
    expect(await loadThreads({ scopeId: "brain", sealed: true })).toEqual({ state: "locked" });
    expect(await recordThread({ scopeId: "brain", sealed: true }, thread("a", "1"))).toEqual({ state: "locked" });
    expect(bridge.callsOf("personal_thread_snapshot_write")).toEqual([]);
    bridge.handlers.personal_thread_snapshot_read = () => {
      throw "personal_access:v1:sign_in";
    };
    expect(await loadThreads({ scopeId: "brain", sealed: true })).toEqual({ state: "locked" });
    bridge.handlers.personal_thread_snapshot_read = () => {
      throw "personal memory store error: read: seal: unseal failed";
    };
    expect(await loadThreads({ scopeId: "brain", sealed: true })).toEqual({
      state: "error",
      message: "personal memory store error: read: seal: unseal failed",
    });
  });

  it("shows a locked list as locked, a never-saved one as empty, and the list newest first", async () => {
    installBridge({
      personal_thread_snapshot_read: () => {
        throw LOCKED;
      },
    });
    const { unmount } = render(<Listed home={{ scopeId: "brain", sealed: true }} />);
    await act(() => flush(20));
    expect(screen.getByTestId("threads-locked")).toBeTruthy();
    expect(screen.queryByTestId("threads-empty")).toBeNull();
    unmount();

    installBridge({ personal_thread_snapshot_read: () => ({ ok: true, threads_json: null }) });
    const second = render(<Listed home={{ scopeId: "brain", sealed: true }} />);
    await act(() => flush(20));
    expect(screen.getByTestId("threads-empty")).toBeTruthy();
    second.unmount();

    installBridge({ personal_thread_snapshot_read: () => ({ ok: true, threads_json: [thread("b", "2"), thread("a", "1")] }) });
    render(<Listed home={{ scopeId: "brain", sealed: true }} />);
    await act(() => flush(20));
    expect(screen.getAllByRole("button", { name: /^Open the thread/ }).map((b) => b.textContent)).toEqual(["task b", "task a"]);
  });

  it("reads today's stored shape and the kept turns, passing over parts of another shape", () => {
    const kept = { ...thread("a", "2"), status: "max_steps", clientRead: true, native: { engine: "codex", session_id: "s-1" }, turns: [turn("r1"), { runId: 5 }] };
    expect(readThreadList([kept, thread("b", "1")])).toEqual([
      { ...thread("a", "2"), status: "max_steps", clientRead: true, native: { engine: "codex", session_id: "s-1" }, turns: [turn("r1")] },
      thread("b", "1"),
    ]);
    expect(readThreadList([{ ...thread("c", "1"), status: "exploded", native: { engine: "velmoria", session_id: "x" }, turns: "no" }])).toEqual([thread("c", "1")]);
  });

  it("a turn lands once in its thread, which keeps its first task as title, its last ending, a client read and its native session", () => {
    const first = threadWithTurn(undefined, start, turn("r1"), { engine: "claude_code", session_id: "s-1" });
    expect(first).toMatchObject({ id: "t1", title: "first task", desk: "engineering", status: "completed", native: { engine: "claude_code", session_id: "s-1" } });
    expect(first.clientRead).toBeUndefined();
    // The same turn again, with a step that came late, replaces itself.
    const late = threadWithTurn(first, { ...start, task: "other" }, turn("r1", { stepsDropped: 1 }), null);
    expect(late.turns).toEqual([turn("r1", { stepsDropped: 1 })]);
    expect(late.title).toBe("first task");
    const read = turn("r2", { ended: "cancelled", steps: [{ type: "tool_result", tool: "client_email", ok: true, observation: "Ana wrote" }] });
    const second = threadWithTurn(late, start, read, null);
    expect(second).toMatchObject({ status: "cancelled", clientRead: true, native: { engine: "claude_code", session_id: "s-1" } });
    expect(second.turns?.map((t) => t.runId)).toEqual(["r1", "r2"]);
    let long = second;
    for (let i = 3; i <= THREAD_TURN_CAP + 3; i++) long = threadWithTurn(long, start, turn(`r${i}`), null);
    expect(long.turns).toHaveLength(THREAD_TURN_CAP);
    expect(long.turns?.[0].runId).toBe("r4");
    // The read is no longer among the turns, and the thread still knows of it.
    expect(long.clientRead).toBe(true);
  });

  it("stays within its byte budget by giving up the oldest threads' oldest turns, keeping every entry", () => {
    const body = "é".repeat(3000);
    const heavy = (id: string, at: string) => ({
      ...thread(id, at),
      status: "completed" as const,
      turns: Array.from({ length: 4 }, (_, i) => turn(`${id}-${i}`, { answer: body })),
    });
    const list = [heavy("new", "3"), heavy("mid", "2"), heavy("old", "1")];
    const size = (l: WorkThread[]) => new TextEncoder().encode(JSON.stringify(l)).length;
    expect(withinBudget(list, size(list))).toBe(list);
    const budget = size(list) - 10_000;
    const fitted = withinBudget(list, budget);
    expect(size(fitted)).toBeLessThanOrEqual(budget);
    expect(fitted.map((t) => t.id)).toEqual(["new", "mid", "old"]);
    expect(fitted[0]).toBe(list[0]);
    expect(fitted[1]).toBe(list[1]);
    expect(fitted[2].turns?.map((t) => t.runId)).toEqual(["old-2", "old-3"]);
    const bare = withinBudget(list, 0);
    expect(bare.map((t) => t.turns)).toEqual([undefined, undefined, undefined]);
    expect(bare[2]).toEqual({ ...thread("old", "1"), status: "completed" });
  });

  it("two changes made at once both land", async () => {
    installBridge({});
    const home = { scopeId: "acme", sealed: false };
    await Promise.all([recordThread(home, thread("a", "1")), updateThread(home, "b", () => thread("b", "2"))]);
    expect(await loadThreads(home)).toEqual({ state: "ok", threads: [thread("b", "2"), thread("a", "1")] });
  });

  it("past twice the budget, the other team workspaces keep only their entries", async () => {
    installBridge({});
    const big = { ...thread("o", "1"), status: "completed", turns: [turn("o1", { answer: "x".repeat(THREADS_BYTE_BUDGET + 1000) })] };
    window.localStorage.setItem(RawKeys.threads, JSON.stringify({ other: [big], third: [thread("p", "1")] }));
    await recordThread({ scopeId: "acme", sealed: false }, { ...thread("a", "2"), turns: [turn("a1", { answer: "y".repeat(THREADS_BYTE_BUDGET - 1000) })] });
    const stored = JSON.parse(window.localStorage.getItem(RawKeys.threads) ?? "null");
    expect(stored.other).toEqual([{ ...thread("o", "1"), status: "completed" }]);
    expect(stored.third).toEqual([thread("p", "1")]);
    expect(stored.acme[0].turns).toHaveLength(1);
  });
});

describe("the list of threads", () => {
  const NOW = new Date("2026-03-01T12:00:00Z");
  const listed = (threads: WorkThread[]) => ({ state: "ok" as const, threads });
  const mountList = (props: Partial<Parameters<typeof RecentThreads>[0]> & { view: Parameters<typeof RecentThreads>[0]["view"] }) =>
    render(
      <LocaleProvider>
        <RecentThreads desk="engineering" {...props} />
      </LocaleProvider>,
    );
  beforeEach(() => {
    window.localStorage.clear();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
    return () => vi.useRealTimers();
  });

  it("names each thread once with how its last turn ended, its desk when another, and how long ago", () => {
    const onOpen = vi.fn();
    mountList({
      view: listed([
        { ...thread("a", "2026-03-01T11:55:00Z", "Read the brief"), status: "completed" },
        { ...thread("b", "2026-03-01T09:00:00Z", "Plan the launch"), desk: "marketing", status: "max_steps" },
        // A list stored before turns were kept has no status.
        thread("c", "2026-02-20T09:00:00Z", "An old one"),
      ]),
      onOpen,
    });
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => within(r).getByRole("button").textContent)).toEqual(["Read the brief", "Plan the launch", "An old one"]);
    expect(rows[0].textContent).toContain("Finished");
    expect(rows[0].textContent).toContain("5 minutes ago");
    expect(rows[1].textContent).toMatch(/with .+ · Ran out of steps · 3 hours ago/);
    expect(rows[2].textContent).toContain("No turn has ended yet");
    expect(rows[2].textContent).not.toContain("2026-02-20T");
    fireEvent.click(within(rows[1]).getByRole("button"));
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ id: "b", desk: "marketing" }));
  });

  it("marks the open thread and the one at work, and keeps every thread shut while a run works", () => {
    mountList({
      view: listed([{ ...thread("a", "2026-03-01T11:59:59Z"), status: "completed" }, { ...thread("b", "2026-03-01T11:00:00Z"), status: "failed" }]),
      openId: "b",
      liveId: "a",
    });
    const [a, b] = screen.getAllByRole("listitem");
    expect(a.textContent).toContain("Working now");
    expect(b.getAttribute("aria-current")).toBe("true");
    expect(b.textContent).toContain("Could not run");
    expect((within(a).getByRole("button") as HTMLButtonElement).disabled).toBe(true);
  });

  it("says a list it could not read or a turn it could not save in a sentence, never the raw error", () => {
    mountList({ view: { state: "error", message: "personal memory store error: read: seal: unseal failed" }, saveFailed: true });
    expect(screen.getByText("The thread list could not be read. Open this desk again to retry.")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("could not be saved");
    expect(document.body.textContent).not.toContain("personal memory store error");
  });

  it("speaks Spanish with Spanish times", () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    mountList({ view: listed([{ ...thread("a", "2026-03-01T10:00:00Z"), status: "cancelled" }]) });
    const row = screen.getByRole("listitem");
    expect(row.textContent).toContain("Detenido por ti");
    expect(row.textContent).toContain("hace 2 horas");
  });
});
