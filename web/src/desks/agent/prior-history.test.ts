import { describe, expect, it } from "vitest";
import type { AgentRunRequest } from "../../generated/commands";
import { actionsOf, answerText, carriesClientRead, priorHistory, PRIOR_HISTORY_CAP } from "./prior-history";
import { withEarlierTurns } from "./run-request";
import type { AgentStep } from "./steps";
import { cutStep, cutText, nativeSessionOf, readTurn, STEP_TEXT_CAP, TURN_STEP_CAP, turnOf, type ThreadTurn } from "./thread-turns";
import type { AgentRunResult } from "./review";

const call = (tool: string, input: unknown): AgentStep => ({ type: "tool_call", tool, input, decision: "allow" });
const result = (tool: string, observation: string, ok = true): AgentStep => ({ type: "tool_result", tool, ok, observation });
const words = (end: string) => `ended: ${end}`;

function turn(over: Partial<ThreadTurn> = {}): ThreadTurn {
  return { runId: "r1", task: "Read the brief", at: "2026-03-01T10:00:00.000Z", steps: [], stepsDropped: 0, answer: null, ended: "completed", detail: null, ...over };
}

function runResult(over: Partial<AgentRunResult> = {}): AgentRunResult {
  return { final_answer: "Done.", steps_taken: 2, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null, ...over };
}

const REQ: AgentRunRequest = {
  run_id: "run-2",
  task: "And the other one?",
  workspace_root: "/home/me/project",
  policy: { write: "ask", exec: "off" },
  operating_rules: "on",
  persona_slug: "research",
  recall_tenant_id: "acme",
};

describe("the earlier turns a follow-up carries", () => {
  it("pairs each result and refusal with the call before it, in order", () => {
    const steps: AgentStep[] = [
      { type: "routed", model: "m", provider: "p" },
      { type: "thinking", text: "look first" },
      call("read_file", { path: "brief.md" }),
      result("read_file", "The code is MARIGOLD-7."),
      call("write_file", { path: "a.md", content: "x" }),
      { type: "consent_requested", request_id: "consent-1", tool: "write_file", input: {}, consent_key: "write_file", reason: "asks", send: false, staged: null },
      { type: "blocked", tool: "write_file", reason: "refused: the user declined `write_file`." },
      // A refusal that ran no call (an unknown tool, a repeat): no input to carry.
      result("nope", "ERROR: unknown tool `nope`.", false),
      { type: "subagent", call: 1, index: 0, task: "child", step: call("list_dir", { path: "." }) },
      { type: "final", text: "Found it." },
    ];
    expect(actionsOf(steps)).toEqual([
      { kind: "action", tool: "read_file", input: '{"path":"brief.md"}', observation: "The code is MARIGOLD-7." },
      { kind: "action", tool: "write_file", input: '{"path":"a.md","content":"x"}', observation: "BLOCKED: refused: the user declined `write_file`." },
      { kind: "action", tool: "nope", input: "", observation: "ERROR: unknown tool `nope`." },
    ]);
    // A result for another tool than the call announced does not take that call's input.
    expect(actionsOf([call("read_file", { path: "a" }), result("list_dir", "x")])).toEqual([{ kind: "action", tool: "list_dir", input: "", observation: "x" }]);
    // A kept input past the cap is already its cut JSON text and is carried as it is.
    expect(actionsOf([call("write_file", "{\"path\":\"a\" … (10 more characters not kept)"), result("write_file", "ok")])[0]).toMatchObject({
      input: "{\"path\":\"a\" … (10 more characters not kept)",
    });
  });

  it("ends each turn with its question and how it ended: the answer, else the back end's sentence, else the ending in words", () => {
    const turns = [
      turn({ runId: "a", task: "What does b say?", steps: [call("read_file", { path: "b" }), result("read_file", "text")], answer: "It says text." }),
      turn({ runId: "b", task: "  And the first one?\n", ended: "max_steps", detail: "Your plan's quota is used up." }),
      // A turn kept without its question carries the ending alone, never an empty label.
      turn({ runId: "c", task: " ", ended: "cancelled" }),
    ];
    expect(priorHistory(turns, words)).toEqual([
      { kind: "action", tool: "read_file", input: '{"path":"b"}', observation: "text" },
      { kind: "answer", text: "The member asked:\nWhat does b say?\n\nHow the turn ended:\nIt says text." },
      { kind: "answer", text: "The member asked:\nAnd the first one?\n\nHow the turn ended:\nYour plan's quota is used up." },
      { kind: "answer", text: "ended: cancelled" },
    ]);
    expect(priorHistory([], words)).toEqual([]);
    expect(answerText("Q?", "A.")).toBe("The member asked:\nQ?\n\nHow the turn ended:\nA.");
  });

  it("keeps only the newest 512 entries, as the back end reads them", () => {
    const steps = Array.from({ length: 300 }, (_, i) => [call("read_file", { i }), result("read_file", `obs ${i}`)]).flat();
    const history = priorHistory([turn({ runId: "a", steps }), turn({ runId: "b", steps, answer: "last" })], words);
    expect(history).toHaveLength(PRIOR_HISTORY_CAP);
    expect(history.at(-1)).toEqual({ kind: "answer", text: answerText("Read the brief", "last") });
    // 602 entries: the 90 oldest go, so the first turn's 91st call comes first.
    expect(history[0]).toMatchObject({ kind: "action", observation: "obs 90" });
  });

  it("a first turn adds nothing; a follow-up adds its history, the client read and the session of its own engine only", () => {
    expect(withEarlierTurns(REQ, null, words)).toEqual(REQ);
    expect(withEarlierTurns(REQ, { turns: [], clientRead: false, native: null }, words)).toEqual(REQ);

    const read = turn({ steps: [call("client_email", { contact: "ana" }), result("client_email", "Ana wrote…")], answer: "Reviewed." });
    const velmoria = withEarlierTurns(REQ, { turns: [read], clientRead: false, native: { engine: "claude_code", session_id: "s-1" } }, words);
    expect(velmoria.prior_history).toEqual([
      { kind: "action", tool: "client_email", input: '{"contact":"ana"}', observation: "Ana wrote…" },
      { kind: "answer", text: answerText("Read the brief", "Reviewed.") },
    ]);
    expect(velmoria.carries_client_read).toBe(true);
    // The session belongs to the engine that started it; the own loop never gets it.
    expect(velmoria.resume).toBeUndefined();

    const native = withEarlierTurns({ ...REQ, engine: "claude_code" }, { turns: [turn({ answer: "Hi." })], clientRead: false, native: { engine: "claude_code", session_id: "s-1" } }, words);
    expect(native.resume).toEqual({ engine: "claude_code", session_id: "s-1", message: "And the other one?" });
    expect(native.carries_client_read).toBeUndefined();
    expect(withEarlierTurns({ ...REQ, engine: "codex" }, { turns: [], clientRead: false, native: { engine: "claude_code", session_id: "s-1" } }, words).resume).toBeUndefined();

    // A client read stays with the thread after the turn that made it is no longer kept.
    expect(withEarlierTurns(REQ, { turns: [turn({ answer: "x" })], clientRead: true, native: null }, words).carries_client_read).toBe(true);
  });

  it("counts only a conversation tool that answered, at any depth, as a client read", () => {
    const thread = (steps: AgentStep[]) => ({ turns: [turn({ steps })], clientRead: false, native: null });
    expect(carriesClientRead(thread([result("crm_read", "deals")]))).toBe(false);
    expect(carriesClientRead(thread([result("client_email", "ERROR: io: offline", false)]))).toBe(false);
    expect(carriesClientRead(thread([result("client_calls", "the call")]))).toBe(true);
    expect(carriesClientRead(thread([{ type: "subagent", call: 1, index: 0, task: "t", step: result("client_whatsapp", "chat") }]))).toBe(true);
  });
});

describe("a kept turn", () => {
  it("keeps the newest steps with every body cut, and says how many it left out", () => {
    const long = "x".repeat(STEP_TEXT_CAP + 10);
    const steps: AgentStep[] = Array.from({ length: TURN_STEP_CAP + 3 }, (_, i) => result("read_file", i === TURN_STEP_CAP + 2 ? long : `o${i}`));
    const kept = turnOf({ runId: "r", task: "t", steps }, { result: runResult() }, new Date("2026-03-01T10:00:00Z"));
    expect(kept.steps).toHaveLength(TURN_STEP_CAP);
    expect(kept.stepsDropped).toBe(3);
    expect(kept.steps[0]).toMatchObject({ observation: "o3" });
    expect(kept.steps.at(-1)).toMatchObject({ observation: `${"x".repeat(STEP_TEXT_CAP)} … (10 more characters not kept)` });
    expect(kept).toMatchObject({ answer: "Done.", ended: "completed", detail: null, at: "2026-03-01T10:00:00.000Z" });

    const failed = turnOf({ runId: "r", task: "t", steps: [] }, { failure: "The run could not start." });
    expect(failed).toMatchObject({ ended: "failed", detail: "The run could not start.", answer: null });
  });

  it("cuts a large input to its JSON text, inside sub-agent steps too, and never splits a character", () => {
    const big = { content: "y".repeat(STEP_TEXT_CAP) };
    const cut = cutStep(call("write_file", big));
    expect(cut.type === "tool_call" && typeof cut.input).toBe("string");
    expect(cutStep(call("write_file", { path: "a" }))).toEqual(call("write_file", { path: "a" }));
    const nested = cutStep({ type: "subagent", call: 1, index: 0, task: "t", step: result("read_file", "z".repeat(STEP_TEXT_CAP + 1)) });
    expect(nested.type === "subagent" && (nested.step as { observation: string }).observation.endsWith("(1 more characters not kept)")).toBe(true);
    const emoji = "a" + "😀".repeat(STEP_TEXT_CAP);
    expect(cutText(emoji).slice(0, STEP_TEXT_CAP - 1)).toBe(emoji.slice(0, STEP_TEXT_CAP - 1));
    expect(/[\uD800-\uDBFF]$/.test(cutText(emoji).split(" … ")[0])).toBe(false);
  });

  it("reads back as it was kept, and anything else as no turn", () => {
    const kept = turn({ steps: [call("read_file", { path: "a" }), result("read_file", "x"), { type: "unknown", kind: "handoff" }], answer: "a" });
    expect(readTurn(JSON.parse(JSON.stringify(kept)))).toEqual(kept);
    expect(readTurn({ ...kept, ended: "exploded" })).toBeNull();
    expect(readTurn({ ...kept, steps: "x" })).toBeNull();
    expect(readTurn({ runId: "r" })).toBeNull();
    expect(readTurn({ ...kept, steps: [5, { no: "type" }, result("a", "b")] })?.steps).toEqual([result("a", "b")]);
  });

  it("takes a native session only with its id", () => {
    expect(nativeSessionOf(runResult())).toBeNull();
    expect(nativeSessionOf(runResult({ native: { engine: "codex", session_id: null, usage_limit: false } }))).toBeNull();
    expect(nativeSessionOf(runResult({ native: { engine: "codex", session_id: "s-9", usage_limit: false } }))).toEqual({ engine: "codex", session_id: "s-9" });
  });
});
