import { describe, expect, it } from "vitest";
import { stepLine } from "./step-lines";
import { readStep, stepsReducer, type StepsAction, type StepsState } from "./steps";
import { agentDeskTexts } from "./texts";

const t = agentDeskTexts.en;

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

// Each of the wire's step kinds as the back end writes it, and what the member must be able to read.
const wireSteps: [string, Record<string, unknown>, string, string | undefined][] = [
  ["routed", { type: "routed", model: "sonnet", provider: "claude-max" }, "Model sonnet on claude-max", undefined],
  ["thinking", { type: "thinking", text: "Look at the folder first." }, "Thinking", "Look at the folder first."],
  ["tool_call", { type: "tool_call", tool: "read_file", input: { path: "a.md" }, decision: "allow" }, "Calls read_file · allowed", '"path": "a.md"'],
  ["tool_call refused", { type: "tool_call", tool: "bash", input: "rm -rf /", decision: "deny" }, "Calls bash · refused", "rm -rf /"],
  ["tool_call asking", { type: "tool_call", tool: "write_file", input: {}, decision: "needs_consent" }, "Calls write_file · needs your consent", undefined],
  ["tool_result", { type: "tool_result", tool: "read_file", ok: true, observation: "# Title" }, "read_file succeeded", "# Title"],
  ["tool_result failed", { type: "tool_result", tool: "bash", ok: false, observation: "exit 2" }, "bash failed", "exit 2"],
  ["blocked", { type: "blocked", tool: "bash", reason: "Running commands is off for this run." }, "bash was refused: Running commands is off for this run.", undefined],
  ["final", { type: "final", text: "Done: notes/hello.md written." }, "Answer", "Done: notes/hello.md written."],
  ["error", { type: "error", message: "The model did not answer." }, "Error: The model did not answer.", undefined],
  [
    "grounding",
    {
      type: "grounding",
      status: "grounded",
      sources: [{ title: "Launch plan", snippet: "…", provenance: "drive" }],
      personal_layer: "not_applicable",
      telemetry: { source_count: 1, latency_ms: 40, deadline_ms: 1500, deadline_hit: false, tenant_scope: "company", skip_reason: null, http_status: null },
    },
    "Grounded in 1 source",
    "Launch plan (drive)",
  ],
  [
    "grounding skipped",
    {
      type: "grounding",
      status: "skipped",
      sources: [],
      personal_layer: "locked",
      telemetry: { source_count: 0, latency_ms: 0, deadline_ms: 1500, deadline_hit: false, tenant_scope: "personal", skip_reason: "no_tenant", http_status: null },
    },
    "Memory was not searched (no_tenant)",
    "Personal layer: locked",
  ],
  ["compacted", { type: "compacted", dropped: 4, still_over_budget: true }, "Context shortened: 4 entries dropped, still over its budget", undefined],
  ["retrieve_before_ask", { type: "retrieve_before_ask", found: false }, "Looked in memory before asking you, and found nothing", undefined],
  [
    "retrieve_before_ask_measured",
    { type: "retrieve_before_ask_measured", telemetry: { outcome: "unread", unread_reason: "denied", latency_ms: 12 } },
    "Memory lookup not read (denied) after 12 ms",
    undefined,
  ],
  ["consent_requested", consent("r1"), "Asks your consent for write_file", "The agent wants to write notes/hello.md."],
  [
    "subagent",
    { type: "subagent", call: 1, index: 0, task: "Read the specs", step: { message: "boom", type: "error" } },
    "Helper 1: Read the specs",
    undefined,
  ],
  ["a kind this build does not know", { type: "handoff", to: "x" }, "Step of a kind this version does not show: handoff", undefined],
];

describe("step lines", () => {
  it.each(wireSteps)("%s reads as the member sees it", (_name, wire, headline, body) => {
    const step = readStep(wire);
    expect(step).not.toBeNull();
    const line = stepLine(step!, t);
    expect(line.headline).toBe(headline);
    if (body !== undefined) expect(line.body).toContain(body);
  });

  it("reads a sub-agent's own step, nested as deep as it goes", () => {
    const inner = { type: "subagent", call: 2, index: 1, task: "inner", step: { type: "final", text: "42" } };
    const line = stepLine(readStep({ type: "subagent", call: 2, index: 3, task: "outer", step: inner })!, t);
    expect(line.headline).toBe("Helper 4: outer");
    expect(line.nested?.headline).toBe("Helper 2: inner");
    expect(line.nested?.nested).toEqual({ headline: "Answer", body: "42", tone: "ok" });
    // A nested step that cannot be read shows as an error, never as nothing.
    expect(stepLine(readStep({ type: "subagent", call: 1, index: 0, task: "x", step: null })!, t).nested?.headline).toBe("Error: ");
  });

  it("is no step without a type", () => {
    for (const raw of [null, "final", [], { text: "x" }, { type: 3 }]) expect(readStep(raw)).toBeNull();
  });

  it("reads fields of the wrong type as empty values, and an unknown decision as refused", () => {
    expect(readStep({ type: "tool_result", tool: 7, ok: "yes", observation: null })).toEqual({ type: "tool_result", tool: "", ok: false, observation: "" });
    expect(readStep({ type: "tool_call", tool: "x", input: 1, decision: "maybe" })).toMatchObject({ decision: "deny" });
  });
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
