import type { Language } from "../../i18n/locale";
import { spanishOfBackendSentence } from "../../lib/backend-sentence";
import { readRefusal } from "./refusals";
import { nestedStep, type AgentStep } from "./steps";
import type { StepTexts } from "./step-texts";
import { callWords, toolName } from "./tool-words";

/** One step as the member reads it: a headline and, where the step carries text, its body. */
export interface StepLine {
  headline: string;
  body?: string;
  tone?: "ok" | "bad";
  /** A sub-agent's step, read the same way. */
  nested?: StepLine;
}

/** A step's input or result as text a member can read: text as it is, anything else indented JSON. */
export function shownJson(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

/** A sentence of the back end's with its tools named as the member knows them, without backquotes. */
export function plainReason(text: string, lang: Language): string {
  return text.replace(/`([^`]+)`/g, (_, name: string) => toolName(name, lang));
}

/** A refusal's sentence with its way forward. */
export function refusalSentence(reason: string, t: StepTexts, lang: Language): string {
  const r = readRefusal(reason);
  switch (r.kind) {
    case "off":
      return t.refusal(r.capability);
    case "hard_block":
      return t.refusal(r.class);
    case "other":
      return t.refusalOther(plainReason(r.text, lang));
    default:
      return t.refusal(r.kind);
  }
}

const cap = (s: string) => (s === "" ? s : s[0].toUpperCase() + s.slice(1));

export function stepLine(step: AgentStep, t: StepTexts, lang: Language): StepLine {
  switch (step.type) {
    case "routed":
      return { headline: t.routed(step.model, t.provider(step.provider)) };
    case "thinking":
      return { headline: t.thinking, body: step.text };
    case "tool_call": {
      const does = callWords(step.tool, step.input, lang).does;
      const headline = step.decision === "allow" ? t.callAllowed(does) : step.decision === "deny" ? t.callRefused(does) : t.callAsks(does);
      return { headline, body: shownJson(step.input), tone: step.decision === "deny" ? "bad" : undefined };
    }
    case "tool_result": {
      // The result names no input; the call it answers sits just above it.
      const does = callWords(step.tool, null, lang).name;
      return { headline: step.ok ? t.resultOk(does) : t.resultFailed(does), body: step.observation, tone: step.ok ? "ok" : "bad" };
    }
    case "blocked":
      return { headline: cap(t.refusedHead(callWords(step.tool, null, lang).to)), body: refusalSentence(step.reason, t, lang), tone: "bad" };
    case "final":
      return { headline: t.final, body: step.text, tone: "ok" };
    case "error":
      // The back end words its stop sentences in English; a Spanish page reads them in Spanish.
      return { headline: t.error(plainReason((lang === "es" && spanishOfBackendSentence(step.message)) || step.message, lang)), tone: "bad" };
    case "grounding": {
      const headline =
        step.status === "grounded"
          ? t.groundedIn(step.sources.length)
          : step.status === "empty"
            ? t.groundingEmpty
            : step.telemetry.skip_reason
              ? t.groundingSkipped(t.skip(step.telemetry.skip_reason))
              : t.groundingSkippedBare;
      // Only a layer that was part of the question is worth a line; a company-only run has none.
      const layer = step.personal_layer === "not_applicable" ? [] : [t.layer(step.personal_layer)];
      const body = [...step.sources.map((s) => s.title), ...layer].join("\n");
      return body === "" ? { headline } : { headline, body };
    }
    case "compacted":
      return { headline: step.still_over_budget ? t.compactedOver(step.dropped) : t.compacted(step.dropped) };
    case "retrieve_before_ask":
      return { headline: step.found ? t.lookupFound : t.lookupNotFound };
    case "retrieve_before_ask_measured": {
      const m = step.telemetry;
      return { headline: m.unread_reason !== null ? t.lookupUnread(m.unread_reason) : t.lookupOutcome(m.outcome) };
    }
    case "consent_requested":
      return { headline: t.consentAsked(callWords(step.tool, step.input, lang).to) };
    case "subagent":
      return { headline: t.subagent(step.index + 1, step.task), nested: stepLine(nestedStep(step), t, lang) };
    case "unknown":
      return { headline: t.unknownStep };
  }
}
