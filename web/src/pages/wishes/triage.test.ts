import { describe, expect, it } from "vitest";
import type { AgentRunRequest, AgentRunResult } from "../../generated/commands";
import { buildOutcome, buildRequest, modelOf } from "./build-run";
import { chosenProposal, LANE_CHOICES, readProposal } from "./triage";

describe("reading the model's proposal", () => {
  it.each([
    ["a bare object", '{"lane":"build","confidence":0.8,"signal_subroute":null}', { lane: "build", confidence: 0.8, signal_subroute: null }],
    ["inside a fence", '```json\n{"lane": "signal", "confidence": 0.9, "signal_subroute": "bug"}\n```', { lane: "signal", confidence: 0.9, signal_subroute: "bug" }],
    ["after a sentence with a brace in a string", 'Sure: {"note":"}"} then {"lane":"account","confidence":1}', { lane: "account", confidence: 1, signal_subroute: null }],
    ["a sub-route off the signal lane is dropped", '{"lane":"build","confidence":0.7,"signal_subroute":"bug"}', { lane: "build", confidence: 0.7, signal_subroute: null }],
    ["an odd lane is passed on as written", '{"lane":"Billing","confidence":0.95}', { lane: "Billing", confidence: 0.95, signal_subroute: null }],
    ["extra keys are not kept", '{"lane":"signal","confidence":0.6,"signal_subroute":"pattern","why":"x"}', { lane: "signal", confidence: 0.6, signal_subroute: "pattern" }],
  ])("%s", (_, text, expected) => {
    expect(readProposal(text)).toEqual(expected);
  });

  it.each([
    ["no object", "I think it is a build."],
    ["confidence as text", '{"lane":"build","confidence":"high"}'],
    ["no lane", '{"confidence":0.9}'],
    ["a lane that is not text", '{"lane":3,"confidence":0.9}'],
    ["an endless confidence", '{"lane":"build","confidence":1e999}'],
    ["an unclosed object", '{"lane":"build","confidence":0.9'],
  ])("refuses %s", (_, text) => {
    expect(readProposal(text)).toBeNull();
  });
});

describe("a disambiguation", () => {
  it("offers every lane, the signal lane once per sub-route, each sent at full confidence", () => {
    expect(LANE_CHOICES.map(chosenProposal)).toEqual([
      { lane: "account", confidence: 1, signal_subroute: null },
      { lane: "signal", confidence: 1, signal_subroute: "bug" },
      { lane: "signal", confidence: 1, signal_subroute: "preference" },
      { lane: "signal", confidence: 1, signal_subroute: "pattern" },
      { lane: "build", confidence: 1, signal_subroute: null },
    ]);
  });
});

const result = (over: Partial<AgentRunResult> = {}): AgentRunResult => ({
  final_answer: "Done.",
  steps_taken: 4,
  stop_reason: "completed",
  stop_detail: null,
  grounded_tenant_id: null,
  used_fallback: false,
  native: null,
  ...over,
});

describe("the build outcome", () => {
  const req = buildRequest("run-1", "A Notion connector", "/home/me/p", "acme");

  it("starts the primary desk in the folder with the wish as its task, asking before writes and commands", () => {
    expect(req).toEqual({
      run_id: "run-1",
      task: "Build what this wish asks for:\n\nA Notion connector",
      workspace_root: "/home/me/p",
      policy: { write: "ask", exec: "ask" },
      persona_slug: "orlu",
      recall_tenant_id: "acme",
    });
  });

  it("reports the run: id, result, stop reason, steps, model, effort, account and times", () => {
    const steps = [
      { type: "routed" as const, model: "claude-haiku", provider: "anthropic" },
      { type: "routed" as const, model: "claude-sonnet", provider: "anthropic" },
      { type: "final" as const, text: "Done." },
    ];
    const outcome = buildOutcome(req, result({ used_fallback: true }), steps, new Date("2026-12-19T10:00:00Z"), new Date("2026-12-19T10:05:00Z"));
    expect(outcome).toEqual({
      build_id: "run-1",
      artifact_ref: null,
      ok: true,
      stop_reason: "completed",
      estimated_steps: null,
      actual_steps: 4,
      used_fallback: true,
      model: "claude-sonnet",
      effort: "auto",
      account_id: null,
      started_at: "2026-12-19T10:00:00.000Z",
      finished_at: "2026-12-19T10:05:00.000Z",
    });
    expect(Object.keys(outcome)).toEqual([
      "build_id", "artifact_ref", "ok", "stop_reason", "estimated_steps", "actual_steps",
      "used_fallback", "model", "effort", "account_id", "started_at", "finished_at",
    ]);
  });

  it("is not ok for any end but completed, and names the request's model and account without a routed step", () => {
    const pinned: AgentRunRequest = { ...req, model: "opus", effort: "high", account_id: "acct-2", max_steps: 12 };
    const outcome = buildOutcome(pinned, result({ stop_reason: "max_steps", steps_taken: 12 }), [], new Date(0), new Date(1));
    expect(outcome).toMatchObject({ ok: false, stop_reason: "max_steps", estimated_steps: 12, actual_steps: 12, model: "opus", effort: "high", account_id: "acct-2" });
    expect(modelOf([{ type: "routed", model: "", provider: "" }], req)).toBe("auto");
  });
});
