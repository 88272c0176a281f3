import { describe, expect, it } from "vitest";
import { readStep, stepsReducer, type StepsAction, type StepsState } from "./steps";

function run(actions: StepsAction[], from: StepsState = {}): StepsState {
  return actions.reduce(stepsReducer, from);
}

const event = (run_id: string, step: unknown): StepsAction => ({ kind: "event", payload: { run_id, step } });

const consent = (request_id: string, over: Record<string, unknown> = {}) => ({
  type: "consent_requested",
  request_id,
  tool: "write_file",
  input: { path: "notes/hello.md", content: "hi" },
  consent_key: "write:notes/hello.md",
  reason: "The agent wants to write notes/hello.md.",
  send: false,
  staged: null,
  ...over,
});


describe("the steps reducer", () => {
  it("groups steps by run id and keeps only the runs this surface started", () => {
    const state = run([
      { kind: "started", runId: "a" },
      { kind: "started", runId: "b" },
      event("a", { type: "thinking", text: "a1" }),
      event("b", { type: "thinking", text: "b1" }),
      event("other", { type: "final", text: "not ours" }),
      event("a", { type: "final", text: "a2" }),
    ]);
    expect(Object.keys(state).sort()).toEqual(["a", "b"]);
    expect(state.a.steps).toEqual([
      { type: "thinking", text: "a1" },
      { type: "final", text: "a2" },
    ]);
    expect(state.b.steps).toEqual([{ type: "thinking", text: "b1" }]);
  });

  it("ignores payloads that are not a step of a run", () => {
    const start = run([{ kind: "started", runId: "a" }]);
    for (const payload of [null, "x", { run_id: 1, step: { type: "final", text: "" } }, { run_id: "a" }, { run_id: "a", step: { text: "x" } }]) {
      expect(stepsReducer(start, { kind: "event", payload })).toBe(start);
    }
  });

  it("opens a card for each question, top-level or a sub-agent's, once per request id", () => {
    const state = run([
      { kind: "started", runId: "a" },
      event("a", consent("r1")),
      event("a", consent("r1")),
      event("a", { type: "subagent", call: 1, index: 0, task: "t", step: consent("r2", { tool: "bash" }) }),
      event("a", consent("", { tool: "no id" })),
    ]);
    expect(state.a.cards.map((c) => [c.request.request_id, c.request.tool, c.answering])).toEqual([
      ["r1", "write_file", false],
      ["r2", "bash", false],
    ]);
    expect(state.a.steps).toHaveLength(4);
  });

  it("closes a card with its answer's outcome, and an ended run leaves no card open", () => {
    const state = run([
      { kind: "started", runId: "a" },
      event("a", consent("r1")),
      event("a", consent("r2")),
      { kind: "answering", runId: "a", requestId: "r1" },
    ]);
    expect(state.a.cards.find((c) => c.request.request_id === "r1")?.answering).toBe(true);
    const answered = stepsReducer(state, { kind: "answered", runId: "a", requestId: "r1", outcome: "allowed_once" });
    expect(answered.a.cards.map((c) => c.request.request_id)).toEqual(["r2"]);
    expect(answered.a.settled.map((s) => [s.request.request_id, s.outcome])).toEqual([["r1", "allowed_once"]]);
    // A second answer for a closed card changes nothing.
    expect(stepsReducer(answered, { kind: "answered", runId: "a", requestId: "r1", outcome: "denied" })).toEqual(answered);
    const ended = stepsReducer(answered, { kind: "ended", runId: "a" });
    expect(ended.a.cards).toEqual([]);
    expect(ended.a.settled.map((s) => [s.request.request_id, s.outcome])).toEqual([
      ["r1", "allowed_once"],
      ["r2", "not_landed"],
    ]);
  });

  it("starts a run id again from nothing and forgets a run on request", () => {
    const state = run([{ kind: "started", runId: "a" }, event("a", consent("r1")), { kind: "started", runId: "a" }]);
    expect(state.a).toEqual({ steps: [], cards: [], settled: [] });
    expect(stepsReducer(state, { kind: "forget", runId: "a" })).toEqual({});
  });
});

describe("reading steps", () => {
  it("is no step without a type", () => {
    for (const raw of [null, "final", [], { text: "x" }, { type: 3 }]) expect(readStep(raw)).toBeNull();
  });

  it("reads fields of the wrong type as empty values, and an unknown decision as refused", () => {
    expect(readStep({ type: "tool_result", tool: 7, ok: "yes", observation: null })).toEqual({ type: "tool_result", tool: "", ok: false, observation: "" });
    expect(readStep({ type: "tool_call", tool: "x", input: 1, decision: "maybe" })).toMatchObject({ decision: "deny" });
  });
});
