import { nestedStep, type AgentStep } from "./steps";
import type { agentDeskTexts } from "./texts";

type Texts = (typeof agentDeskTexts)["en"];

/** One step as the member reads it: a headline and, where the step carries text, its body. */
export interface StepLine {
  headline: string;
  body?: string;
  tone?: "ok" | "bad";
  /** A sub-agent's step, read the same way. */
  nested?: StepLine;
}

function json(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

export function stepLine(step: AgentStep, t: Texts): StepLine {
  switch (step.type) {
    case "routed":
      return { headline: t.routed(step.model, step.provider) };
    case "thinking":
      return { headline: t.thinking, body: step.text };
    case "tool_call": {
      const decision = step.decision === "allow" ? t.decisionAllow : step.decision === "deny" ? t.decisionDeny : t.decisionAsk;
      return { headline: `${t.toolCall(step.tool)} · ${decision}`, body: json(step.input), tone: step.decision === "deny" ? "bad" : undefined };
    }
    case "tool_result":
      return { headline: step.ok ? t.toolOk(step.tool) : t.toolFailed(step.tool), body: step.observation, tone: step.ok ? "ok" : "bad" };
    case "blocked":
      return { headline: t.blocked(step.tool, step.reason), tone: "bad" };
    case "final":
      return { headline: t.final, body: step.text, tone: "ok" };
    case "error":
      return { headline: t.error(step.message), tone: "bad" };
    case "grounding": {
      const headline =
        step.status === "grounded"
          ? t.groundedIn(step.sources.length)
          : step.status === "empty"
            ? t.groundingEmpty
            : step.telemetry.skip_reason
              ? t.groundingSkipped(step.telemetry.skip_reason)
              : t.groundingSkippedBare;
      const body = [...step.sources.map((s) => (s.provenance ? `${s.title} (${s.provenance})` : s.title)), t.personalLayer(step.personal_layer)].join("\n");
      return { headline, body };
    }
    case "compacted":
      return { headline: step.still_over_budget ? t.compactedOver(step.dropped) : t.compacted(step.dropped) };
    case "retrieve_before_ask":
      return { headline: step.found ? t.lookupFound : t.lookupNotFound };
    case "retrieve_before_ask_measured": {
      const m = step.telemetry;
      return {
        headline: m.unread_reason !== null ? t.lookupUnread(m.unread_reason, m.latency_ms) : t.lookupMeasured(m.outcome, m.latency_ms),
      };
    }
    case "consent_requested":
      return { headline: t.consentAsked(step.tool), body: step.reason };
    case "subagent":
      return { headline: t.subagent(step.index + 1, step.task), nested: stepLine(nestedStep(step), t) };
    case "unknown":
      return { headline: t.unknownStep(step.kind) };
  }
}
