import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ThreadTurn } from "../../desks/agent/thread-turns";
import { LocaleProvider } from "../../i18n/locale";
import { formatDateTime } from "../../lib/format";
import { RawKeys } from "../../lib/storage";
import type { WorkThread } from "../../lib/threads";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Sessions } from "./Sessions";
import { evidenceOf } from "./sessions";

const acme: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };
const globex: Scope = { id: "globex", name: "Globex", type: "company", provisioned: true };
const me: Scope = { id: "me-p", name: "Me", type: "personal", provisioned: true, personalAccessMode: "credential" };

const turn = (runId: string, answer: string | null, over: Partial<ThreadTurn> = {}): ThreadTurn => ({
  runId,
  task: `task ${runId}`,
  at: "2026-03-01T10:00:00Z",
  steps: [
    { type: "tool_call", tool: "read_file", input: { path: "a" }, decision: "allow" },
    { type: "tool_result", tool: "read_file", ok: true, observation: "x" },
    { type: "tool_result", tool: "write_file", ok: false, observation: "denied" },
    {
      type: "grounding",
      status: "grounded",
      sources: [
        { title: "Plan", snippet: "q1", provenance: "company" },
        { title: "Plan", snippet: "q1", provenance: "company" },
        { title: "Notes", snippet: "n", provenance: "company" },
      ],
      personal_layer: "not_applicable",
      telemetry: { source_count: 3, latency_ms: 1 },
    } as never,
  ],
  stepsDropped: 0,
  answer,
  ended: "completed",
  detail: null,
  ...over,
});
const thread = (id: string, desk: string, updatedAt: string, turns?: ThreadTurn[]): WorkThread => ({
  id,
  title: `Thread ${id}`,
  desk,
  updatedAt,
  status: "completed",
  ...(turns ? { turns } : {}),
});

async function mount(scopes: Scope[], handlers: Record<string, Handler> = {}, onContinue = vi.fn()) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <Sessions scopes={scopes} nameOf={(s) => s.name} onContinue={onContinue} />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return { bridge, onContinue };
}

afterEach(() => window.localStorage.clear());

describe("sessions across workspaces", () => {
  it("merges every workspace's threads newest first, each with its desk, workspace, status and evidence", async () => {
    window.localStorage.setItem(
      RawKeys.threads,
      JSON.stringify({
        acme: [thread("a1", "sales", "2026-03-01T10:00:00Z", [turn("r1", "Deal moved to won.")])],
        globex: [thread("g1", "legal", "2026-03-03T10:00:00Z")],
      }),
    );
    const { bridge } = await mount([acme, globex, me], {
      personal_thread_snapshot_read: () => ({ threads_json: [thread("m1", "health", "2026-03-02T10:00:00Z", [turn("r2", null)])] }),
    });
    // Only the private workspace's list is sealed; the team ones come from the plain store.
    expect(bridge.callsOf("personal_thread_snapshot_read")).toEqual([{ scopeId: "me-p" }]);
    const rows = screen.getAllByTestId("session");
    expect(rows.map((r) => r.querySelector("strong")?.textContent)).toEqual(["Thread g1", "Thread m1", "Thread a1"]);
    const a1 = rows[2];
    expect(a1.textContent).toContain("with Quorvel in Acme");
    expect(a1.textContent).toContain("Finished");
    expect(a1.textContent).toContain(formatDateTime("2026-03-01T10:00:00Z", "en"));
    expect(within(a1).getByText("1 turn · 1 tool step done · 2 sources cited")).toBeTruthy();
    expect(within(a1).getByLabelText("Latest answer").textContent).toBe("Deal moved to won.");
    expect(within(rows[0]).getByText("No turn of it has been kept yet.")).toBeTruthy();
  });

  it("opens a session's evidence in full and continues it on its own desk", async () => {
    window.localStorage.setItem(RawKeys.threads, JSON.stringify({ acme: [thread("a1", "sales", "2026-03-01T10:00:00Z", [turn("r1", "Deal moved to won.")])] }));
    const { onContinue } = await mount([acme]);
    const row = screen.getByTestId("session");
    fireEvent.click(within(row).getByRole("button", { name: "Show the evidence of “Thread a1”" }));
    expect(within(row).getByText("task r1")).toBeTruthy();
    expect(within(row).getByRole("button", { name: "Hide the evidence" })).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "Continue with Quorvel" }));
    expect(onContinue).toHaveBeenCalledWith({ scope: acme, thread: expect.objectContaining({ id: "a1", desk: "sales" }) });
  });

  it("says which workspaces stay sealed or unreadable, and that there is no session yet", async () => {
    await mount([acme, me, { ...me, id: "me-q", name: "Other" }], {
      personal_thread_snapshot_read: (args) => {
        throw (args as { scopeId: string }).scopeId === "me-p" ? "personal_access:v1:unlock" : "runtime error: snapshot unreadable";
      },
    });
    expect(screen.getByText("No session yet. Work you start on a desk shows up here.")).toBeTruthy();
    expect(screen.getByText("Me is locked, so its sessions stay sealed. Unlock it to see them.")).toBeTruthy();
    expect(screen.getByText("The sessions of Other could not be read. Open the board again to retry.")).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/personal_access|runtime error/);
  });
});

describe("the evidence of a session", () => {
  it("counts finished tool steps and distinct sources, and takes the newest answer given", () => {
    expect(evidenceOf([turn("r1", "first"), turn("r2", null), turn("r3", "  ")])).toEqual({ turns: 3, toolsDone: 3, sources: 2, lastAnswer: "first" });
    expect(evidenceOf([])).toEqual({ turns: 0, toolsDone: 0, sources: 0, lastAnswer: null });
  });
});
