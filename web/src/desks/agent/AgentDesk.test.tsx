import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { recallTenantOf } from "../../pages/DeskPage";
import type { Scope } from "../../shell/scope-model";
import { AgentDesk } from "./AgentDesk";
import { changeMark, consentChoices, consentOutcome, revertOffered, rulesState, type AgentRunResult, type FileChange } from "./review";
import type { ConsentRequestedStep } from "./steps";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function result(over: Partial<AgentRunResult> = {}): AgentRunResult {
  return {
    final_answer: "Wrote the note.",
    steps_taken: 3,
    stop_reason: "completed",
    stop_detail: null,
    grounded_tenant_id: null,
    used_fallback: false,
    native: null,
    ...over,
  };
}

const rulesView = { block: "Be kind.", ruleCount: 1, totalRules: 1, bytes: 8, budgetBytes: 4096, oversizeBytes: null };

async function mount(handlers: Record<string, Handler>, recallTenantId: string | null = "acme") {
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => rulesView,
    thread_worktree_ensure: () => null,
    ...handlers,
  });
  render(
    <LocaleProvider>
      <NavigationGuardProvider>
        <AgentDesk deskSlug="engineering" recallTenantId={recallTenantId} />
      </NavigationGuardProvider>
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

/** Types the folder's path, opening the path field behind its secondary control first. */
function typeFolder(folder: string) {
  if (!screen.queryByRole("textbox", { name: "Folder the agent works in" })) fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
  fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: folder } });
}

async function startRun(task = "Write notes/hello.md", folder = "/home/me/project") {
  fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: task } });
  typeFolder(folder);
  fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
  await act(() => flush(10));
}

const consentStep = (request_id: string, over: Partial<ConsentRequestedStep> = {}): ConsentRequestedStep => ({
  type: "consent_requested",
  request_id,
  tool: "write_file",
  input: { path: "notes/hello.md", content: "hello" },
  consent_key: "write:notes/hello.md",
  reason: "`write_file` needs per-path consent: this file was not approved for this run.",
  send: false,
  staged: null,
  ...over,
});

describe("the run composer", () => {
  it.each([
    ["a workspace's desk", "acme", true],
    ["a desk with no workspace to keep its own folder", null, false],
  ] as const)("names the desk's own folder in the folder-first sentence only where it offers one (%s)", async (_, tenant, offered) => {
    const bridge = await mount({}, tenant);
    fireEvent.change(screen.getByRole("textbox", { name: /^Task/ }), { target: { value: "Tidy the notes" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
      await flush(5);
    });
    expect(screen.queryByRole("button", { name: "Its own folder" }) !== null).toBe(offered);
    const said = screen.getByText(/^Choose the folder the agent works in first/).textContent!;
    expect(said.includes("“Its own folder”")).toBe(offered);
    expect(said).toContain("“Choose a folder…”");
    expect(bridge.callsOf("agent_run")).toEqual([]);
  });

  it("fills the folder with the desk's own one or a picked one, keeps it when the picker is closed, and shows a folder that is not local", async () => {
    const picks: (() => unknown)[] = [
      () => "/home/me/picked",
      () => null,
      () => Promise.reject("runtime error: the selected folder is unavailable"),
    ];
    const bridge = await mount({
      teammate_workspace_dir: () => "/data/teammate-workspaces/engineering-0011223344556677",
      teammate_workspace_pick_folder: () => picks.shift()!(),
    });
    fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
    const field = () => (screen.getByRole("textbox", { name: "Folder the agent works in" }) as HTMLInputElement).value;
    fireEvent.click(screen.getByRole("button", { name: "Its own folder" }));
    await act(() => flush(10));
    expect(bridge.callsOf("teammate_workspace_dir")).toEqual([{ scopeId: "acme", mushroom: "engineering" }]);
    expect(field()).toBe("/data/teammate-workspaces/engineering-0011223344556677");
    // The desk's own folder is named by its hash: the member reads what it is instead.
    expect(document.querySelector(".folder-chosen")?.textContent).toBe("In this teammate's own folder");
    fireEvent.click(screen.getByRole("button", { name: "Choose a folder…" }));
    await act(() => flush(10));
    expect(field()).toBe("/home/me/picked");
    expect(document.querySelector(".folder-chosen strong")?.textContent).toBe("In picked");
    fireEvent.click(screen.getByRole("button", { name: "Choose a folder…" }));
    await act(() => flush(10));
    expect(field()).toBe("/home/me/picked");
    fireEvent.click(screen.getByRole("button", { name: "Choose a folder…" }));
    await act(() => flush(10));
    expect(screen.getByText("runtime error: the selected folder is unavailable")).toBeTruthy();
  });

  it("starts a run with a fresh UUID, the desk as persona and the viewed workspace as recall, and no engine while the switch is off", async () => {
    const answer = deferred<AgentRunResult>();
    const bridge = await mount({ agent_run: () => answer.promise });
    fireEvent.change(screen.getByRole("combobox", { name: "Writing files" }), { target: { value: "allow" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Running commands" }), { target: { value: "off" } });
    expect(screen.queryByRole("combobox", { name: "Run with" })).toBeNull();
    await startRun();
    expect(bridge.callsOf("thread_worktree_ensure")).toEqual([{ folder: "/home/me/project", threadId: expect.stringMatching(UUID) }]);
    const [{ req }] = bridge.callsOf("agent_run") as [{ req: Record<string, unknown> }];
    expect(req).toEqual({
      run_id: expect.stringMatching(UUID),
      task: "Write notes/hello.md",
      workspace_root: "/home/me/project",
      policy: { write: "allow", exec: "off" },
      operating_rules: "on",
      persona_slug: "engineering",
      recall_tenant_id: "acme",
      brief: null,
      context: null,
    });
    // Live: steering and stop are offered until the run answers.
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    await act(async () => {
      answer.resolve(result({ stop_reason: "max_steps", stop_detail: "Your plan's quota is used up until 18:00." }));
      await flush(10);
    });
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    const summary = screen.getByRole("region", { name: "How the run ended" });
    // The honest sentence replaces the bare reason.
    expect(within(summary).getByRole("status").textContent).toBe("Your plan's quota is used up until 18:00. 3 steps");
    expect(summary.textContent).not.toContain("ran out of steps");
  });

  it("offers the engines only when the member's own programs are switched on, and a second run gets its own id", async () => {
    const bridge = await mount({ claude_code_engine_get: () => true, agent_run: () => result() }, null);
    fireEvent.change(screen.getByRole("combobox", { name: "Run with" }), { target: { value: "codex" } });
    await startRun();
    await startRun();
    const reqs = (bridge.callsOf("agent_run") as { req: Record<string, unknown> }[]).map((c) => c.req);
    expect(reqs.map((r) => [r.engine, r.recall_tenant_id])).toEqual([
      ["codex", null],
      ["codex", null],
    ]);
    expect(reqs[0].run_id).not.toBe(reqs[1].run_id);
    // The answer is the turn's, shown once: not again under how the run ended.
    expect(within(screen.getByRole("article", { name: "Turn 1" })).getAllByText("Wrote the note.")).toHaveLength(1);
    expect(screen.getByRole("region", { name: "How the run ended" }).textContent).not.toContain("Wrote the note.");
  });

  it("runs in the thread's checkout, asks for it again from its own folder, and shows why a release kept it", async () => {
    const worktree = {
      repo: "/home/me/project",
      folder: "/home/me/project/apps/web",
      root: "/data/thread-worktrees/project-abc",
      path: "/data/thread-worktrees/project-abc/apps/web",
      branch: "velmoria/thread-abc",
    };
    const bridge = await mount({
      thread_worktree_ensure: () => worktree,
      agent_run: () => result(),
      thread_worktree_release: () => ({ removed: false, kept_because: "it holds changes not yet committed" }),
    });
    await startRun("Fix the build", "/home/me/project/apps/web/");
    await startRun("Fix the build", "/home/me/project/apps/web/");
    const ensured = bridge.callsOf("thread_worktree_ensure") as { folder: string; threadId: string }[];
    expect(ensured.map((c) => c.folder)).toEqual(["/home/me/project/apps/web/", "/home/me/project/apps/web"]);
    expect(ensured[0].threadId).toBe(ensured[1].threadId);
    expect((bridge.callsOf("agent_run") as { req: { workspace_root: string } }[]).map((c) => c.req.workspace_root)).toEqual([worktree.path, worktree.path]);
    const checkout = screen.getByRole("region", { name: "This thread's checkout" });
    expect(checkout.textContent).toContain("Branch: velmoria/thread-abc");
    fireEvent.click(within(checkout).getByRole("button", { name: "Release the checkout" }));
    await act(() => flush(10));
    expect(bridge.callsOf("thread_worktree_release")).toEqual([{ worktree }]);
    expect(screen.getByText("The checkout was kept: it holds changes not yet committed")).toBeTruthy();
  });

  it.each([
    [{ id: "acme", name: "Acme", type: "company", provisioned: true }, "acme"],
    [{ id: "me", name: "Me", type: "personal", provisioned: true }, "me"],
    // The all-workspaces view and a workspace not yet provisioned leave the run recall-less.
    [{ id: "master", name: "All", type: "master", provisioned: true }, null],
    [{ id: "private", name: "Private", type: "personal", provisioned: false }, null],
    [null, null],
  ] as [Scope | null, string | null][])("recalls from %o as %s", (scope, tenant) => {
    expect(recallTenantOf(scope)).toBe(tenant);
  });

  it("says a build without the run command does not carry it yet", async () => {
    await mount({});
    await startRun();
    expect(screen.getByRole("alert").textContent).toBe("This part of Velmoria is not ready in this version yet. It arrives with a later update.");
  });

  it("starts no run when the folder is refused for a checkout", async () => {
    const bridge = await mount({
      thread_worktree_ensure: () => {
        throw "That folder is not one you allowed.";
      },
      agent_run: () => result(),
    });
    await startRun();
    expect(bridge.callsOf("agent_run")).toEqual([]);
    expect(screen.getByRole("alert").textContent).toBe("No run was started: That folder is not one you allowed.");
  });
});

describe("a live run", () => {
  it("shows its own steps only, asks on a card, and reports an answer that did not land as nothing approved", async () => {
    const answer = deferred<AgentRunResult>();
    const answers: boolean[] = [true, false];
    const bridge = await mount({ agent_run: () => answer.promise, agent_consent_answer: () => answers.shift() });
    await startRun();
    const runId = (bridge.callsOf("agent_run") as { req: { run_id: string } }[])[0].req.run_id;
    // Under the running turn, what the run waits on now.
    const waiting = () => document.querySelector(".agent-wait")?.textContent?.replace(/ · \d+ s$/, "");
    expect(waiting()).toBe("Looking in memory");
    await act(async () => {
      bridge.emit("agent://step", { run_id: runId, step: { type: "thinking", text: "Writing the note." } });
      bridge.emit("agent://step", { run_id: "someone-else", step: { type: "final", text: "Not this desk's." } });
      bridge.emit("agent://step", { run_id: runId, step: consentStep("r1") });
    });
    const steps = within(screen.getByRole("region", { name: "Steps" })).getAllByRole("listitem");
    expect(steps.map((li) => li.querySelector(".agent-step-head")?.textContent)).toEqual(["Thinking", "Asks you before it may write notes/hello.md"]);

    expect(waiting()).toBe("Waiting for your answer");

    let card = screen.getByRole("group", { name: "The agent asks before it goes on" });
    expect(card.textContent).toContain("It wants to write notes/hello.md.");
    expect(card.textContent).toContain("You have not approved this file for this run.");
    expect(card.textContent).toContain("Tool: Write a file");
    expect(card.textContent).toContain("“Allow for this run” also lets it change this file again until the run ends.");
    expect(card.textContent).not.toMatch(/`|write_file|per-path/);
    expect(card.textContent).toContain('"path": "notes/hello.md"');
    expect(within(card).getAllByRole("button").map((b) => b.textContent)).toEqual(["Allow once", "Allow for this run", "Deny"]);
    fireEvent.click(within(card).getByRole("button", { name: "Allow once" }));
    await act(() => flush(10));
    expect(bridge.callsOf("agent_consent_answer")).toEqual([{ runId, requestId: "r1", answer: "allow_once" }]);
    expect(screen.queryByRole("group", { name: "The agent asks before it goes on" })).toBeNull();
    expect(screen.getByText("Write notes/hello.md: allowed once.")).toBeTruthy();
    expect(waiting()).toBe("Running a tool: Writes notes/hello.md");

    // A send: no standing grant offered, the staged preview shown; the run had stopped waiting.
    await act(async () => {
      bridge.emit("agent://step", { run_id: runId, step: consentStep("r2", { tool: "mcp__mail__send_mail", input: { to: "ana@example.com" }, consent_key: "mcp__mail__send_mail", reason: "`mcp__mail__send_mail` needs consent: this MCP tool was not approved for this run.", send: true, staged: { to: "ana@example.com" } }) });
    });
    card = screen.getByRole("group", { name: "The agent asks before it goes on" });
    expect(within(card).getAllByRole("button").map((b) => b.textContent)).toEqual(["Allow once", "Deny"]);
    expect(card.textContent).toContain("This sends something out on your behalf, so each one is approved on its own.");
    expect(card.textContent).toContain("It wants to use “send mail” from the mail tool server.");
    expect(card.textContent).not.toContain("Allow for this run");
    expect(card.textContent).toContain('"to": "ana@example.com"');
    fireEvent.click(within(card).getByRole("button", { name: "Allow once" }));
    await act(() => flush(10));
    expect(screen.getByText("Use “send mail” from the mail tool server: the run was no longer waiting on this question, so nothing was approved.")).toBeTruthy();
    await act(async () => {
      answer.resolve(result());
      await flush(10);
    });
  });

  it("steers and stops while live, and says when the run was already gone", async () => {
    const answer = deferred<AgentRunResult>();
    const steered: boolean[] = [true, false];
    const bridge = await mount({ agent_run: () => answer.promise, agent_steer: () => steered.shift(), agent_cancel: () => true });
    await startRun();
    const runId = (bridge.callsOf("agent_run") as { req: { run_id: string } }[])[0].req.run_id;
    const box = screen.getByRole("textbox", { name: "Tell the run something" });
    fireEvent.change(box, { target: { value: "Use British spelling" } });
    fireEvent.click(screen.getByRole("button", { name: "Send to the run" }));
    await act(() => flush(5));
    expect(screen.getByText("Sent. The run reads it at its next turn.")).toBeTruthy();
    expect((box as HTMLInputElement).value).toBe("");
    fireEvent.change(box, { target: { value: "And be brief" } });
    fireEvent.click(screen.getByRole("button", { name: "Send to the run" }));
    await act(() => flush(5));
    // The message is kept for a new run.
    expect(screen.getByText(/did not get this/)).toBeTruthy();
    expect((box as HTMLInputElement).value).toBe("And be brief");
    expect(bridge.callsOf("agent_steer")).toEqual([
      { runId, message: "Use British spelling" },
      { runId, message: "And be brief" },
    ]);

    // Stopped while a card is open: the card closes as not approved and the run ends cancelled.
    await act(async () => bridge.emit("agent://step", { run_id: runId, step: consentStep("r9") }));
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await act(() => flush(5));
    expect(bridge.callsOf("agent_cancel")).toEqual([{ runId }]);
    await act(async () => {
      answer.resolve(result({ stop_reason: "cancelled", final_answer: null }));
      await flush(10);
    });
    expect(screen.queryByRole("group", { name: "The agent asks before it goes on" })).toBeNull();
    expect(screen.getByText(/^Write notes\/hello\.md: the run was no longer waiting/)).toBeTruthy();
    expect(screen.getByText("Stopped at your request.")).toBeTruthy();
  });
});

describe("the changes of a run", () => {
  const changes: FileChange[] = [
    { path: "notes/hello.md", before: null, after: "hello", before_unknown: false, deleted: false },
    { path: "README.md", before: "old", after: "new", before_unknown: false, deleted: false },
    { path: "gone.txt", before: "was here", after: "", before_unknown: false, deleted: true },
    { path: "big.bin", before: null, after: "x", before_unknown: true, deleted: false },
  ];

  it.each([
    [changes[0], "new", true],
    [changes[1], "edited", true],
    [changes[2], "deleted", true],
    [changes[3], "unknown", false],
  ] as const)("%o reads as %s", (change, mark, offered) => {
    expect(changeMark(change)).toBe(mark);
    expect(revertOffered(change)).toBe(offered);
  });

  it("lists each file with its before and after, and shows the refusal sentence of a revert", async () => {
    const replies: (() => unknown)[] = [
      () => null,
      () => {
        throw "The file changed after the run; reverting would destroy that newer work.";
      },
    ];
    const bridge = await mount({ agent_run: () => result({ file_changes: changes }), agent_revert_file: () => replies.shift()!() });
    await startRun();
    const runId = (bridge.callsOf("agent_run") as { req: { run_id: string } }[])[0].req.run_id;
    const rows = within(screen.getByRole("region", { name: "Files changed" })).getAllByRole("listitem");
    expect(rows.map((r) => r.getAttribute("aria-label"))).toEqual(["notes/hello.md", "README.md", "gone.txt", "big.bin"]);
    expect(rows[0].textContent).toContain("(did not exist)");
    expect(rows[2].textContent).toContain("(removed)");
    expect(within(rows[3]).queryByRole("button", { name: "Revert" })).toBeNull();
    expect(rows[3].textContent).toContain("cannot be put back");

    fireEvent.click(within(rows[0]).getByRole("button", { name: "Revert" }));
    await act(() => flush(5));
    expect(within(rows[0]).getByRole("status").textContent).toBe("Put back.");
    expect((within(rows[0]).getByRole("button", { name: "Revert" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(rows[1]).getByRole("button", { name: "Revert" }));
    await act(() => flush(5));
    expect(within(rows[1]).getByRole("alert").textContent).toBe(
      "Not reverted: The file changed after the run; reverting would destroy that newer work.",
    );
    expect(bridge.callsOf("agent_revert_file")).toEqual([
      { runId, path: "notes/hello.md" },
      { runId, path: "README.md" },
    ]);
  });
});

describe("consent and rules decisions", () => {
  it("offers a standing grant only for what is not sent out", () => {
    expect(consentChoices(consentStep("a"))).toEqual(["allow_once", "allow_for_run", "deny"]);
    expect(consentChoices(consentStep("a", { send: true }))).toEqual(["allow_once", "deny"]);
  });

  it.each([
    ["allow_once", { status: "ok", data: true }, "allowed_once"],
    ["allow_for_run", { status: "ok", data: true }, "allowed_for_run"],
    ["deny", { status: "ok", data: true }, "denied"],
    ["allow_once", { status: "ok", data: false }, "not_landed"],
    ["allow_for_run", { status: "error", error: "Command agent_consent_answer not found" }, "not_landed"],
  ] as const)("%s answered %o is %s", (answer, reply, outcome) => {
    expect(consentOutcome(answer, reply)).toBe(outcome);
  });

  it.each([
    [{ ...rulesView }, "on", "carried"],
    [{ ...rulesView, block: "" }, "on", "empty"],
    [{ ...rulesView, block: null }, "on", "none"],
    [{ ...rulesView, block: null }, "off", "off"],
    // Refused for size never reads as the member's own switch.
    [{ ...rulesView, block: null, oversizeBytes: 9000 }, "on", "oversize"],
    [{ ...rulesView, block: null, oversizeBytes: 9000 }, "off", "oversize"],
  ] as const)("rules %o in mode %s read as %s", (view, mode, state) => {
    expect(rulesState(view, mode)).toBe(state);
  });

  it("reads the rules for the mode the composer will send", async () => {
    const bridge = await mount({ agent_operating_rules: (args) => ((args as { mode: string }).mode === "on" ? { ...rulesView, block: null, oversizeBytes: 9000 } : { ...rulesView, block: null }) });
    expect(screen.getByText("Not carried: the rules came to 9000 bytes, over the budget of 4096.")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "Carry the team's operating rules" }));
    await act(() => flush(10));
    expect(screen.getByText("Switched off for this run.")).toBeTruthy();
    expect(bridge.callsOf("agent_operating_rules")).toEqual([{ mode: "on" }, { mode: "off" }]);
  });
});
