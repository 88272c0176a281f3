import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ThreadTurn } from "../../desks/agent/thread-turns";
import { LocaleProvider } from "../../i18n/locale";
import { formatDateTime } from "../../lib/format";
import { RawKeys } from "../../lib/storage";
import type { WorkThread } from "../../lib/threads";
import type { Scope } from "../../shell/scope-model";
import { RouterProvider } from "../../routing/router";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { Sessions } from "./Sessions";
import { answerExcerpt, evidenceOf } from "./sessions";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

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
    <RouterProvider>
      <LocaleProvider>
        <NavigationGuardProvider>
          <Sessions scopes={scopes} nameOf={(s) => s.name} onContinue={onContinue} />
        </NavigationGuardProvider>
      </LocaleProvider>
    </RouterProvider>,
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
    fireEvent.click(within(row).getByRole("button", { name: "Open with Quorvel" }));
    expect(onContinue).toHaveBeenCalledWith({ scope: acme, thread: expect.objectContaining({ id: "a1", desk: "sales" }) });
  });

  it("continues a session here in the desk's run panel: the follow-up carries the session's turns, is kept in its workspace's list, and its answer shows on the row", async () => {
    window.localStorage.setItem(
      RawKeys.threads,
      JSON.stringify({
        acme: [thread("a1", "research", "2026-03-01T10:00:00Z", [turn("r1", "Deal moved to won.")])],
        globex: [thread("g1", "legal", "2026-02-01T10:00:00Z")],
      }),
    );
    const answer = deferred<unknown>();
    const { bridge, onContinue } = await mount([acme, globex], {
      claude_code_engine_get: () => false,
      agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
      thread_worktree_ensure: () => null,
      agent_run: () => answer.promise,
    });
    expect(screen.queryByTestId("session-continued")).toBeNull();
    const row = screen.getAllByTestId("session")[0];
    fireEvent.click(within(row).getByRole("button", { name: "Continue “Thread a1” here" }));
    await act(() => flush(20));
    expect(onContinue).not.toHaveBeenCalled();
    const here = screen.getByRole("region", { name: "Continuing “Thread a1”" });
    // The session's earlier turn stands above the desk's own composer.
    expect(within(here).getByRole("region", { name: "This thread" }).textContent).toContain("task r1");

    fireEvent.change(within(here).getByRole("textbox", { name: "Task" }), { target: { value: "And the next step?" } });
    if (!within(here).queryByRole("textbox", { name: "Folder the agent works in" })) fireEvent.click(within(here).getByRole("button", { name: "Type a path instead" }));
    fireEvent.change(within(here).getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/home/me/project" } });
    fireEvent.click(within(here).getByRole("button", { name: "Start the run" }));
    await act(() => flush(20));
    const req = (bridge.callsOf("agent_run")[0] as { req: Record<string, unknown> & { run_id: string } }).req;
    expect(req.recall_tenant_id).toBe("acme");
    expect(req.persona_slug).toBe("research");
    expect(req.prior_history).toEqual([
      { kind: "action", tool: "read_file", input: '{"path":"a"}', observation: "x" },
      { kind: "action", tool: "write_file", input: "", observation: "denied" },
      // The answer carries the question it answered.
      { kind: "answer", text: "The member asked:\ntask r1\n\nHow the turn ended:\nDeal moved to won." },
    ]);
    // A running session cannot be put away.
    expect(within(here).getByRole("button", { name: "Done here" })).toHaveProperty("disabled", true);

    await act(async () => {
      bridge.emit("agent://step", { run_id: req.run_id, step: { type: "final", text: "Send the contract on Monday." } });
      answer.resolve({ final_answer: "Send the contract on Monday.", steps_taken: 1, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null });
      await flush(40);
    });
    // Kept in the session's own workspace, in the same thread, and read back onto the board.
    const kept = JSON.parse(window.localStorage.getItem(RawKeys.threads) ?? "{}") as Record<string, WorkThread[]>;
    expect(kept.acme.map((t) => t.id)).toEqual(["a1"]);
    expect(kept.acme[0].turns?.map((t) => t.task)).toEqual(["task r1", "And the next step?"]);
    expect(kept.globex.map((t) => t.id)).toEqual(["g1"]);
    const rows = screen.getAllByTestId("session");
    expect(within(rows[0]).getByLabelText("Latest answer").textContent).toBe("Send the contract on Monday.");
    expect(within(rows[0]).getByText(/^2 turns/)).toBeTruthy();

    fireEvent.click(within(screen.getByRole("region", { name: "Continuing “Thread a1”" })).getByRole("button", { name: "Done here" }));
    expect(screen.queryByTestId("session-continued")).toBeNull();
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

describe("a session's latest answer on its card", () => {
  it("reads as the formatted answer: a command it ran is code, never back-quotes, and HTML stays text", async () => {
    const answer = "I wrote the note and ran `cat velmoria-demo-notes.md` to check it. The form is <form><button>Go</button></form>.";
    window.localStorage.setItem(RawKeys.threads, JSON.stringify({ acme: [thread("a1", "sales", "2026-03-01T10:00:00Z", [turn("r1", answer)])] }));
    await mount([acme]);
    const shown = screen.getByLabelText("Latest answer");
    expect(shown.textContent).toBe("I wrote the note and ran cat velmoria-demo-notes.md to check it. The form is <form><button>Go</button></form>.");
    expect(shown.querySelector("code")?.textContent).toBe("cat velmoria-demo-notes.md");
    expect(shown.querySelector("form, button")).toBeNull();
  });

  const long = (head: string) => `${head} ${"word ".repeat(100)}`;
  it.each([
    ["a short answer whole", "Sent the contract.", "Sent the contract."],
    ["a long one at a space, marked as cut", long("Plan:"), `Plan: ${"word ".repeat(78).trim()}…`],
    ["never inside a back-quoted name", `${"a".repeat(390)} run \`npm test\` now`, `${"a".repeat(390)} run…`],
  ])("cuts %s", (_what, answer, excerpt) => {
    expect(answerExcerpt(answer)).toBe(excerpt);
    expect(answerExcerpt(answer).length).toBeLessThanOrEqual(401);
  });
});

