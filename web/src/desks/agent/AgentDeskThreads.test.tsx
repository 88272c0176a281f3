import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { ThreadHome } from "../../lib/threads";
import { RouterProvider } from "../../routing/router";
import { deferred, flush, installBridge, type FakeBridge, type Handler } from "../../test/fake-bridge";
import { AgentDesk } from "./AgentDesk";
import { answerText } from "./prior-history";
import { RecentThreads } from "./RecentThreads";
import type { AgentRunResult } from "./review";
import { useDeskThreads } from "./use-desk-threads";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

// The desk page's thread wiring: the run panel, the list and the store, as the page puts them together.
function Desk({ home }: { home: ThreadHome }) {
  const threads = useDeskThreads(home, "research");
  return (
    <>
      <AgentDesk
        deskSlug="research"
        recallTenantId={home.scopeId}
        onRunStarted={threads.started}
        thread={threads.open}
        onTurnEnded={threads.ended}
        onNewThread={threads.startNew}
      />
      <RecentThreads view={threads.view} desk="research" openId={threads.openId} liveId={threads.liveId} saveFailed={threads.saveFailed} onOpen={threads.choose} />
    </>
  );
}

function result(over: Partial<AgentRunResult> = {}): AgentRunResult {
  return { final_answer: "The code is MARIGOLD-7.", steps_taken: 2, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null, ...over };
}

type Req = Record<string, unknown> & { run_id: string };

async function mount(home: ThreadHome, handlers: Record<string, Handler>) {
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
    thread_worktree_ensure: () => null,
    ...handlers,
  });
  const view = render(
    <RouterProvider>
      <LocaleProvider>
        <NavigationGuardProvider>
          <Desk home={home} />
        </NavigationGuardProvider>
      </LocaleProvider>
    </RouterProvider>,
  );
  await act(() => flush(10));
  return { bridge, view };
}

async function run(bridge: FakeBridge, task: string, answer: ReturnType<typeof deferred<AgentRunResult>>, steps: unknown[], reply: AgentRunResult) {
  fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: task } });
  if (!screen.queryByRole("textbox", { name: "Folder the agent works in" })) fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
  fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/home/me/project" } });
  fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
  await act(() => flush(10));
  const req = (bridge.callsOf("agent_run").at(-1) as { req: Req }).req;
  await act(async () => {
    for (const step of steps) bridge.emit("agent://step", { run_id: req.run_id, step });
    answer.resolve(reply);
    await flush(20);
  });
  return req;
}

const threadRows = () => within(screen.getByTestId("threads")).getAllByRole("listitem");

const readStep = { type: "tool_call", tool: "read_file", input: { path: "brief.md" }, decision: "allow" };
const readResult = { type: "tool_result", tool: "read_file", ok: true, observation: "The launch code is MARIGOLD-7." };

describe("a desk's thread", () => {
  beforeEach(() => {
    window.localStorage.clear();
    window.history.replaceState(null, "", "/agents/research/");
  });
  afterEach(() => vi.restoreAllMocks());
  const reloaded = () => vi.spyOn(performance, "getEntriesByType").mockReturnValue([{ type: "reload" }] as unknown as PerformanceEntryList);

  it("a follow-up carries the first turn's calls and answer; the thread reopens with its steps after a reload; New thread starts cold", async () => {
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const home = { scopeId: "acme", sealed: false };
    const { bridge, view } = await mount(home, { agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise });

    const first = await run(bridge, "Read the brief", answers[0], [readStep, readResult, { type: "final", text: "The code is MARIGOLD-7." }], result());
    expect(first.prior_history).toBeUndefined();
    expect(threadRows().map((r) => r.textContent)).toEqual([expect.stringContaining("Finished")]);

    const second = await run(bridge, "What was the code again?", answers[1], [{ type: "final", text: "MARIGOLD-7." }], result({ final_answer: "MARIGOLD-7." }));
    expect(second.prior_history).toEqual([
      { kind: "action", tool: "read_file", input: '{"path":"brief.md"}', observation: "The launch code is MARIGOLD-7." },
      { kind: "answer", text: answerText("Read the brief", "The code is MARIGOLD-7.") },
    ]);
    expect(second.carries_client_read).toBeUndefined();
    expect(second.resume).toBeUndefined();
    // One thread, listed once, its earlier turn shown above the composer.
    expect(threadRows()).toHaveLength(1);
    expect(within(screen.getByRole("region", { name: "This thread" })).getByText("The launch code is MARIGOLD-7.")).toBeTruthy();

    view.unmount();
    // A reload: the list is read again and the thread open before it is open again, with both turns.
    reloaded();
    const again = await mount(home, { agent_run: () => answers[2].promise });
    const shown = screen.getByRole("region", { name: "This thread" });
    expect(within(shown).getByRole("article", { name: "Turn 1" }).textContent).toContain("The launch code is MARIGOLD-7.");
    expect(within(shown).getByRole("article", { name: "Turn 1" }).textContent).toContain("Read the brief");
    expect(within(shown).getByRole("article", { name: "Turn 2" }).textContent).toContain("What was the code again?");
    expect((screen.getByRole("button", { name: "Open the thread “Read the brief”" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "New thread" }));
    await act(() => flush(10));
    expect(screen.queryByRole("region", { name: "This thread" })).toBeNull();
    expect(window.location.search).toBe("");
    const third = await run(again.bridge, "Something else", answers[2], [], result({ final_answer: "Ok." }));
    expect(third.prior_history).toBeUndefined();
    expect(threadRows()).toHaveLength(2);

    // The desk opened afresh by its address, not by a reload, starts with no thread open.
    vi.restoreAllMocks();
    again.view.unmount();
    await mount(home, {});
    expect(screen.queryByRole("region", { name: "This thread" })).toBeNull();
  });

  it("keeps the unsent task across a reload, for this desk in this workspace only", async () => {
    const home = { scopeId: "acme", sealed: false };
    const first = await mount(home, {});
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "Draft the launch note" } });
    first.view.unmount();
    const again = await mount(home, {});
    expect((screen.getByRole("textbox", { name: "Task" }) as HTMLTextAreaElement).value).toBe("Draft the launch note");
    again.view.unmount();
    await mount({ ...home, scopeId: "elsewhere" }, {});
    expect((screen.getByRole("textbox", { name: "Task" }) as HTMLTextAreaElement).value).toBe("");
  });

  it("reopens after a reload with the folder, choices and tools its turn ran with, and a follow-up needs no new choice", async () => {
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const home = { scopeId: "acme", sealed: false };
    window.localStorage.setItem("velmoria.studio.toolGrants.acme", JSON.stringify({ research: ["mcp:memory"] }));
    const { bridge, view } = await mount(home, { agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise });
    fireEvent.change(screen.getByRole("combobox", { name: "Writing files" }), { target: { value: "allow" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Model" }), { target: { value: "opus" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Effort" }), { target: { value: "high" } });
    const first = await run(bridge, "Read the brief", answers[0], [], result());
    expect([first.model, first.effort, first.granted_tool_keys]).toEqual(["opus", "high", ["mcp:memory"]]);

    // A reload on a desk whose own choices have since changed: the thread's are the ones that hold.
    view.unmount();
    window.localStorage.removeItem("velmoria.studio.yourCall.research.model");
    window.localStorage.removeItem("velmoria.studio.yourCall.research.effort");
    const again = await mount(home, { agent_run: () => answers[1].promise });
    fireEvent.click(screen.getByRole("button", { name: "Open the thread “Read the brief”" }));
    await act(() => flush(10));
    expect((screen.getByRole("combobox", { name: "Writing files" }) as HTMLSelectElement).value).toBe("allow");
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "And the code?" } });
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await act(() => flush(10));
    const second = (again.bridge.callsOf("agent_run").at(-1) as { req: Req }).req;
    expect([second.workspace_root, second.policy, second.model, second.effort, second.granted_tool_keys]).toEqual([
      "/home/me/project",
      { write: "allow", exec: "ask" },
      "opus",
      "high",
      ["mcp:memory"],
    ]);
    expect(second.prior_history).toBeDefined();
  });

  it("keeps a step that arrives after the run answered, and a client read for the next turn", async () => {
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const home = { scopeId: "acme", sealed: false };
    const { bridge } = await mount(home, { agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise });
    const first = await run(bridge, "Review Ana's mail", answers[0], [], result({ final_answer: "Reviewed." }));
    await act(async () => {
      bridge.emit("agent://step", { run_id: first.run_id, step: { type: "tool_result", tool: "client_email", ok: true, observation: "Ana wrote…" } });
      await flush(20);
    });
    const second = await run(bridge, "Draft a reply", answers[1], [], result());
    expect(second.carries_client_read).toBe(true);
    expect(second.prior_history).toEqual([
      { kind: "action", tool: "client_email", input: "", observation: "Ana wrote…" },
      { kind: "answer", text: answerText("Review Ana's mail", "Reviewed.") },
    ]);
  });

  it("continues a native session on the engine that started it", async () => {
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const { bridge } = await mount({ scopeId: "acme", sealed: false }, {
      claude_code_engine_get: () => true,
      agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise,
    });
    fireEvent.change(screen.getByRole("combobox", { name: "Run with" }), { target: { value: "claude_code" } });
    const session = "0f8fad5b-d9cb-469f-a165-70867728950e";
    await run(bridge, "Fix the test", answers[0], [], result({ native: { engine: "claude_code", session_id: session, usage_limit: false } }));
    const second = await run(bridge, "Now the docs", answers[1], [], result());
    expect(second.engine).toBe("claude_code");
    expect(second.resume).toEqual({ engine: "claude_code", session_id: session, message: "Now the docs" });
  });

  it("a private workspace keeps its thread sealed and a finished turn as one close-out memory", async () => {
    let sealedList: unknown = null;
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const { bridge } = await mount({ scopeId: "brain", sealed: true }, {
      personal_thread_snapshot_read: () => ({ ok: true, threads_json: sealedList }),
      personal_thread_snapshot_write: (args) => {
        sealedList = (args as { threadsJson: unknown }).threadsJson;
        return { ok: true };
      },
      personal_memory_write: () => ({ ok: true, id: "m1", created: true }),
      agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise,
    });
    const first = await run(bridge, "Plan my week", answers[0], [readStep, readResult], result({ final_answer: "Three blocks." }));
    // A step arriving late stores the turn again, and writes no second memory.
    await act(async () => {
      bridge.emit("agent://step", { run_id: first.run_id, step: { type: "final", text: "Three blocks." } });
      await flush(20);
    });
    expect(bridge.callsOf("personal_memory_write")).toEqual([
      {
        scopeId: "brain",
        recordType: "outcome",
        idempotencyKey: `thread-turn:${first.run_id}`,
        content: { thread_id: expect.any(String), run_id: first.run_id, desk: "research" },
        body: "Plan my week\n\nThree blocks.",
      },
    ]);
    expect(JSON.stringify(sealedList)).toContain("The launch code is MARIGOLD-7.");
    expect(window.localStorage.getItem("velmoria.threads.v1")).toBeNull();
    // A turn that did not finish is no close-out.
    await run(bridge, "Plan next week", answers[1], [], result({ stop_reason: "cancelled", final_answer: null }));
    expect(bridge.callsOf("personal_memory_write")).toHaveLength(1);
  });

  it("says the run's tools, an empty look in memory, the route and the card's title once, not on every turn", async () => {
    const answers = [deferred<AgentRunResult>(), deferred<AgentRunResult>()];
    const { bridge } = await mount({ scopeId: "acme", sealed: false }, { agent_run: () => answers[bridge.callsOf("agent_run").length - 1].promise });
    expect(screen.getByRole("heading", { name: "Give this desk a task" })).toBeTruthy();
    const memory = { type: "grounding", status: "empty", sources: [], personal_layer: "unknown", telemetry: {} };
    for (const [i, task] of ["Read the brief", "And the second one?"].entries())
      await run(bridge, task, answers[i], [{ type: "routed", model: "sonnet", provider: "claude-max" }, memory, { type: "final", text: `Answer ${i + 1}` }], result({ final_answer: `Answer ${i + 1}` }));
    const turns = screen.getAllByRole("article");
    expect(turns.map((turn) => turn.getAttribute("aria-label"))).toEqual(["Turn 1", "Turn 2"]);
    const said = (turn: HTMLElement, text: string) => within(turn).queryAllByText(text, { exact: false }).length;
    expect([said(turns[0], "found nothing that helps"), said(turns[1], "found nothing that helps")]).toEqual([1, 0]);
    expect([said(turns[0], "Working with sonnet"), said(turns[1], "Working with sonnet")]).toEqual([1, 0]);
    // The tools line belongs to the running turn: the follow-up runs with the same tools and does not repeat it.
    expect(screen.queryByText("This run has no added tools, only the desk's own.")).toBeNull();
    // The thread heads the card; the composer below keeps the card's question as its name.
    expect(screen.queryByRole("heading", { name: "Give this desk a task" })).toBeNull();
    expect(screen.getByRole("form", { name: "Give this desk a task" })).toBeTruthy();
  });
});
