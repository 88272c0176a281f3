import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AgentDesk } from "./AgentDesk";
import type { AgentRunResult } from "./review";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

// The run panel as a conversation: question, work folded, answer, then the composer.

function result(over: Partial<AgentRunResult> = {}): AgentRunResult {
  return { final_answer: "Done.", steps_taken: 2, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null, ...over };
}

async function mount(handlers: Record<string, Handler>, language: "en" | "es" = "en") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
    thread_worktree_ensure: () => null,
    ...handlers,
  });
  render(
    <LocaleProvider>
      <NavigationGuardProvider>
        <AgentDesk deskSlug="research" recallTenantId="acme" />
      </NavigationGuardProvider>
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

function fill(task: string, folderLabel = "Folder the agent works in", typeLabel = "Type a path instead") {
  if (!screen.queryByRole("textbox", { name: folderLabel })) fireEvent.click(screen.getByRole("button", { name: typeLabel }));
  fireEvent.change(screen.getByRole("textbox", { name: folderLabel }), { target: { value: "/home/me/project" } });
  fireEvent.change(screen.getByRole("textbox", { name: /^(Task|Tarea)$/ }), { target: { value: task } });
}

const steps = [
  { type: "routed", model: "sonnet", provider: "claude-max" },
  { type: "thinking", text: "Look at the folder first." },
  { type: "tool_call", tool: "list_dir", input: { path: "." }, decision: "allow" },
  { type: "tool_result", tool: "list_dir", ok: true, observation: "notes.md" },
  { type: "routed", model: "sonnet", provider: "claude-max" },
  { type: "tool_call", tool: "read_file", input: { path: "notes.md" }, decision: "allow" },
  { type: "tool_result", tool: "read_file", ok: true, observation: "Ship on Friday." },
  { type: "final", text: "The notes say **ship on Friday**." },
];

describe("a turn of the thread", () => {
  it("reads as question, folded steps as sentences, the answer once as formatted text, then the composer", async () => {
    const answer = deferred<AgentRunResult>();
    const bridge = await mount({ agent_run: () => answer.promise });
    fill("What do the notes say?");
    // Shift+Enter is a new line, not a send.
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Task" }), { key: "Enter", shiftKey: true });
    await act(() => flush(5));
    expect(bridge.callsOf("agent_run")).toHaveLength(0);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Task" }), { key: "Enter" });
    await act(() => flush(10));
    expect(bridge.callsOf("agent_run")).toHaveLength(1);
    expect(screen.getByText(/Enter sends; Shift\+Enter adds a line\./)).toBeTruthy();
    const runId = (bridge.callsOf("agent_run")[0] as { req: { run_id: string } }).req.run_id;
    await act(async () => {
      for (const step of steps) bridge.emit("agent://step", { run_id: runId, step });
      answer.resolve(result({ final_answer: "The notes say **ship on Friday**." }));
      await flush(20);
    });

    const turn = screen.getByRole("article", { name: "Turn 1" });
    expect(within(turn).getByText("What do the notes say?")).toBeTruthy();
    // The route is said once for the turn, however many times the run announced it.
    expect(within(turn).getAllByText("Working with sonnet on your Claude subscription")).toHaveLength(1);
    const fold = within(turn).getByRole("region", { name: "Steps" });
    // What the turn did in a few words; the count of steps is the run's, said once by its ending.
    expect(fold.querySelector("summary")?.textContent).toBe("Listed the folder, read notes.md");
    expect(screen.getByRole("region", { name: "How the run ended" }).textContent).toContain("2 steps");
    expect(fold.querySelector("details")?.open).toBe(false);
    const heads = [...fold.querySelectorAll("li > * > .agent-step-head, li > .agent-thinking > .agent-step-head")].map((h) => h.textContent);
    expect(heads).toEqual(["Thinking", "Listed the folder", "Read notes.md"]);
    // Thinking is quiet text; a call's raw input sits behind its own disclosure.
    expect(fold.querySelector(".agent-thinking")?.tagName).toBe("P");
    const read = within(fold).getAllByRole("listitem")[2];
    expect(within(read).getByText("What it sent").closest("details")).toBeTruthy();
    expect(read.querySelector("details pre")?.textContent).toContain('"path": "notes.md"');
    // The answer is formatted, shown once, and the composer comes after the turn.
    const shown = within(turn).getByLabelText("Answer");
    expect(shown.querySelector("strong")?.textContent).toBe("ship on Friday");
    expect(screen.getAllByText((_, el) => el?.tagName === "P" && el.textContent === "The notes say ship on Friday.")).toHaveLength(1);
    expect(within(turn).queryByText(/\*\*/)).toBeNull();
    const composer = screen.getByRole("textbox", { name: "Task" });
    expect(turn.compareDocumentPosition(composer) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // Consent, Revert and Stop stay in the run panel: the summary still tells how it ended.
    expect(screen.getByRole("region", { name: "How the run ended" }).textContent).not.toContain("ship on Friday");
  });

  it("says a run that met the workspace's service out of reach once, in the member's language, without the library's words", async () => {
    const raw = "runtime HTTP error: Failed to connect to 127.0.0.1 port 34211 after 0 ms: Couldn't connect to server";
    const answer = deferred<AgentRunResult>();
    const bridge = await mount({ agent_run: () => answer.promise }, "es");
    fill("Mira el proyecto.", "Carpeta en la que trabaja el agente", "Escribir una ruta");
    fireEvent.click(screen.getByRole("button", { name: "Iniciar la ejecución" }));
    await act(() => flush(10));
    const runId = (bridge.callsOf("agent_run")[0] as { req: { run_id: string } }).req.run_id;
    await act(async () => {
      bridge.emit("agent://step", { run_id: runId, step: { type: "error", message: raw } });
      answer.resolve(result({ final_answer: null, steps_taken: 0, stop_reason: "model_error", stop_detail: raw }));
      await flush(20);
    });
    const turn = screen.getByRole("article", { name: "Turno 1" });
    const sentence = "Velmoria no pudo contactar con el servicio de tu espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo.";
    expect(within(turn).getAllByText(sentence, { exact: false })).toHaveLength(1);
    // Only the folded details for support carry the library's words.
    const visible = [...turn.querySelectorAll("p, li, summary")].map((e) => e.textContent ?? "").join("\n");
    expect(visible).not.toMatch(/Failed to connect|127\.0\.0\.1|runtime/);
    expect(within(turn).getByText("Detalles")).toBeTruthy();
  });
});

describe("the desk for the keyboard, with less said twice", () => {
  const consent = (request_id: string, tool: string, input: unknown) => ({
    type: "consent_requested",
    request_id,
    tool,
    input,
    consent_key: `${tool}:${request_id}`,
    reason: "needs per-path consent: this file was not approved for this run.",
    send: false,
    staged: null,
  });

  it("starts in the task field, says consent in words with the raw input closed, and Escape stops the run", async () => {
    const answer = deferred<AgentRunResult>();
    const bridge = await mount({ agent_run: () => answer.promise, agent_cancel: () => true });
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Task" }));
    // Before any turn the card asks for a task; the composer keeps that name.
    expect(screen.getByRole("heading", { name: "Give this desk a task" })).toBeTruthy();
    fill("Write the notes");
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await act(() => flush(10));
    const runId = (bridge.callsOf("agent_run")[0] as { req: { run_id: string } }).req.run_id;
    await act(async () => {
      bridge.emit("agent://step", { run_id: runId, step: consent("c1", "write_file", { path: "notes/a.md", content: "# Notes\nShip on Friday." }) });
      bridge.emit("agent://step", { run_id: runId, step: consent("c2", "bash", { cmd: "wc -l notes/a.md" }) });
      await flush(5);
    });
    expect(screen.queryByRole("heading", { name: "Give this desk a task" })).toBeNull();
    expect(screen.getByRole("form", { name: "Give this desk a task" })).toBeTruthy();
    const [write, command] = screen.getAllByRole("group", { name: "The agent asks before it goes on" });
    expect(within(write).getByText("The file's text").closest("figure")?.querySelector("pre")?.textContent).toBe("# Notes\nShip on Friday.");
    expect(within(write).getByText("The exact input it sent").closest("details")?.open).toBe(false);
    expect(within(command).getByText("The command it would run").closest("figure")?.querySelector("code")?.textContent).toBe("wc -l notes/a.md");

    // A menu or dialog takes Escape first; otherwise it stops the run, as the page says.
    expect(screen.getByText("Esc also stops the run.")).toBeTruthy();
    const dialog = document.body.appendChild(Object.assign(document.createElement("div"), { role: "dialog" }));
    dialog.setAttribute("role", "dialog");
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => flush(5));
    expect(bridge.callsOf("agent_cancel")).toEqual([]);
    dialog.remove();
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => flush(5));
    expect(bridge.callsOf("agent_cancel")).toEqual([{ runId }]);
    await act(async () => {
      answer.resolve(result({ stop_reason: "cancelled", final_answer: null }));
      await flush(10);
    });
    // Ended: Escape no longer asks anything.
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => flush(5));
    expect(bridge.callsOf("agent_cancel")).toHaveLength(1);
  });
});
