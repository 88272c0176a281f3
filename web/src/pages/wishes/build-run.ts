// "Build this": the primary desk's run started for a build wish, and the outcome it reports back
// to the wish when the run has ended.

import { PRIMARY_DESK } from "../../agents/roster";
import type { AgentRunRequest, AgentRunResult, WishBuildOutcomeDto } from "../../generated/commands";
import type { AgentStep } from "../../desks/agent/steps";

/** The run's task: the wish in the member's own words, framed as something to build. */
export function buildTask(rawText: string): string {
  return `Build what this wish asks for:\n\n${rawText}`;
}

/** A run of the primary desk in the chosen folder; writes and commands ask first. */
export function buildRequest(runId: string, rawText: string, folder: string, tenantId: string): AgentRunRequest {
  return {
    run_id: runId,
    task: buildTask(rawText),
    workspace_root: folder,
    policy: { write: "ask", exec: "ask" },
    persona_slug: PRIMARY_DESK,
    recall_tenant_id: tenantId,
  };
}

/** The model the run was routed to, as its last "routed" step says; the request's choice otherwise. */
export function modelOf(steps: readonly AgentStep[], req: AgentRunRequest): string {
  for (let i = steps.length - 1; i >= 0; i -= 1) {
    const s = steps[i];
    if (s.type === "routed" && s.model !== "") return s.model;
  }
  return req.model ?? "auto";
}

/** What the wish is told about the run: its id, how it ended, its steps, model, effort, account and times. */
export function buildOutcome(
  req: AgentRunRequest,
  result: AgentRunResult,
  steps: readonly AgentStep[],
  startedAt: Date,
  finishedAt: Date,
): WishBuildOutcomeDto {
  return {
    build_id: req.run_id,
    artifact_ref: null,
    ok: result.stop_reason === "completed",
    stop_reason: result.stop_reason,
    estimated_steps: req.max_steps ?? null,
    actual_steps: result.steps_taken,
    used_fallback: result.used_fallback,
    model: modelOf(steps, req),
    effort: req.effort ?? "auto",
    account_id: req.account_id ?? null,
    started_at: startedAt.toISOString(),
    finished_at: finishedAt.toISOString(),
  };
}
