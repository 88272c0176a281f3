import { render, screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { RecentThreads } from "../desks/agent/RecentThreads";
import { useDeskThreads } from "../desks/agent/use-desk-threads";
import { LocaleProvider } from "../i18n/locale";
import { RouterProvider } from "../routing/router";
import { flush, installBridge } from "../test/fake-bridge";
import { RawKeys } from "./storage";
import { loadThreads, readThreadList, recordThread, THREAD_CAP, withThread, type ThreadHome, type WorkThread } from "./threads";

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
});
