// The live steps of agent runs, as the "agent://step" event delivers them, grouped by run id.
// Pure: the desk keeps the state in a reducer and renders from it.

export type GateDecision = "allow" | "deny" | "needs_consent";

export interface GroundingSource {
  title: string;
  snippet: string;
  provenance: string;
}

export interface GroundingTelemetry {
  source_count: number;
  latency_ms: number;
  deadline_ms: number;
  deadline_hit: boolean;
  tenant_scope: "company" | "personal";
  skip_reason: string | null;
  http_status: number | null;
}

export interface RetrieveBeforeAskTelemetry {
  outcome: "answered" | "not_answered" | "context_ready" | "unread";
  unread_reason: "denied" | "tool_error" | "unavailable" | null;
  latency_ms: number;
}

export interface ConsentRequestedStep {
  type: "consent_requested";
  request_id: string;
  tool: string;
  input: unknown;
  consent_key: string;
  reason: string;
  send: boolean;
  staged: unknown;
}

export type AgentStep =
  | { type: "routed"; model: string; provider: string }
  | { type: "thinking"; text: string }
  | { type: "tool_call"; tool: string; input: unknown; decision: GateDecision }
  | { type: "tool_result"; tool: string; ok: boolean; observation: string }
  | { type: "blocked"; tool: string; reason: string }
  | { type: "final"; text: string }
  | { type: "error"; message: string }
  | {
      type: "grounding";
      status: "grounded" | "empty" | "skipped";
      sources: GroundingSource[];
      personal_layer: "included" | "locked" | "not_applicable" | "unknown";
      telemetry: GroundingTelemetry;
    }
  | { type: "compacted"; dropped: number; still_over_budget: boolean }
  | { type: "retrieve_before_ask"; found: boolean }
  | { type: "retrieve_before_ask_measured"; telemetry: RetrieveBeforeAskTelemetry }
  | ConsentRequestedStep
  | { type: "subagent"; call: number; index: number; task: string; step: unknown }
  // A kind this build does not know yet is kept and shown by its name, never dropped.
  | { type: "unknown"; kind: string };

/** An open consent question: the card the member answers. */
export interface ConsentCard {
  request: ConsentRequestedStep;
  /** Set while the answer is on its way, so the card takes one click only. */
  answering: boolean;
}

/** What became of a consent question; `not_landed` means nothing was approved. */
export type ConsentOutcome = "allowed_once" | "allowed_for_run" | "denied" | "not_landed";

export interface SettledConsent {
  request: ConsentRequestedStep;
  outcome: ConsentOutcome;
}

export interface RunSteps {
  steps: AgentStep[];
  /** Open questions by request id, in the order they were asked. */
  cards: ConsentCard[];
  settled: SettledConsent[];
}

export type StepsState = Record<string, RunSteps>;

export type StepsAction =
  | { kind: "started"; runId: string }
  | { kind: "event"; payload: unknown }
  | { kind: "answering"; runId: string; requestId: string }
  | { kind: "answered"; runId: string; requestId: string; outcome: ConsentOutcome }
  | { kind: "ended"; runId: string }
  | { kind: "forget"; runId: string };

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const bool = (v: unknown): boolean => v === true;

/**
 * Reads one step object as the wire writes it. Fields of the wrong type read as empty values, so
 * a producer's slip shows as a blank rather than breaking the page; an object without a `type`
 * is not a step.
 */
export function readStep(raw: unknown): AgentStep | null {
  if (!isObject(raw) || typeof raw.type !== "string") return null;
  const r = raw;
  switch (r.type) {
    case "routed":
      return { type: "routed", model: str(r.model), provider: str(r.provider) };
    case "thinking":
      return { type: "thinking", text: str(r.text) };
    case "tool_call": {
      const decision = r.decision === "allow" || r.decision === "deny" || r.decision === "needs_consent" ? r.decision : "deny";
      return { type: "tool_call", tool: str(r.tool), input: r.input ?? null, decision };
    }
    case "tool_result":
      return { type: "tool_result", tool: str(r.tool), ok: bool(r.ok), observation: str(r.observation) };
    case "blocked":
      return { type: "blocked", tool: str(r.tool), reason: str(r.reason) };
    case "final":
      return { type: "final", text: str(r.text) };
    case "error":
      return { type: "error", message: str(r.message) };
    case "grounding": {
      const t = isObject(r.telemetry) ? r.telemetry : {};
      const sources = Array.isArray(r.sources) ? r.sources.filter(isObject) : [];
      return {
        type: "grounding",
        status: r.status === "grounded" || r.status === "empty" ? r.status : "skipped",
        sources: sources.map((s) => ({ title: str(s.title), snippet: str(s.snippet), provenance: str(s.provenance) })),
        personal_layer:
          r.personal_layer === "included" || r.personal_layer === "locked" || r.personal_layer === "not_applicable"
            ? r.personal_layer
            : "unknown",
        telemetry: {
          source_count: num(t.source_count),
          latency_ms: num(t.latency_ms),
          deadline_ms: num(t.deadline_ms),
          deadline_hit: bool(t.deadline_hit),
          tenant_scope: t.tenant_scope === "personal" ? "personal" : "company",
          skip_reason: typeof t.skip_reason === "string" ? t.skip_reason : null,
          http_status: typeof t.http_status === "number" ? t.http_status : null,
        },
      };
    }
    case "compacted":
      return { type: "compacted", dropped: num(r.dropped), still_over_budget: bool(r.still_over_budget) };
    case "retrieve_before_ask":
      return { type: "retrieve_before_ask", found: bool(r.found) };
    case "retrieve_before_ask_measured": {
      const t = isObject(r.telemetry) ? r.telemetry : {};
      const outcomes = ["answered", "not_answered", "context_ready", "unread"] as const;
      const reasons = ["denied", "tool_error", "unavailable"] as const;
      return {
        type: "retrieve_before_ask_measured",
        telemetry: {
          outcome: outcomes.find((o) => o === t.outcome) ?? "unread",
          unread_reason: reasons.find((o) => o === t.unread_reason) ?? null,
          latency_ms: num(t.latency_ms),
        },
      };
    }
    case "consent_requested":
      return {
        type: "consent_requested",
        request_id: str(r.request_id),
        tool: str(r.tool),
        input: r.input ?? null,
        consent_key: str(r.consent_key),
        reason: str(r.reason),
        send: bool(r.send),
        staged: r.staged ?? null,
      };
    case "subagent":
      return { type: "subagent", call: num(r.call), index: num(r.index), task: str(r.task), step: r.step ?? null };
    default:
      return { type: "unknown", kind: String(r.type) };
  }
}

/** The step a sub-agent step carries, read the same way; an unreadable one is an error step. */
export function nestedStep(step: Extract<AgentStep, { type: "subagent" }>): AgentStep {
  return readStep(step.step) ?? { type: "error", message: "" };
}

/** The consent question a step asks, at the top or inside any depth of sub-agent steps. */
export function consentOf(step: AgentStep): ConsentRequestedStep | null {
  if (step.type === "consent_requested") return step.request_id === "" ? null : step;
  if (step.type === "subagent") return consentOf(nestedStep(step));
  return null;
}

const EMPTY: RunSteps = { steps: [], cards: [], settled: [] };

function update(state: StepsState, runId: string, change: (run: RunSteps) => RunSteps): StepsState {
  const run = state[runId];
  if (!run) return state;
  return { ...state, [runId]: change(run) };
}

function settle(run: RunSteps, requestId: string, outcome: ConsentOutcome): RunSteps {
  const card = run.cards.find((c) => c.request.request_id === requestId);
  if (!card) return run;
  return {
    ...run,
    cards: run.cards.filter((c) => c !== card),
    settled: [...run.settled, { request: card.request, outcome }],
  };
}

/**
 * Steps are kept only for runs this surface started ("started"), so another desk's run never
 * shows here. The back end ends a consent wait with the run, so a run that ended leaves no card
 * open: an unanswered one settles as not approved.
 */
export function stepsReducer(state: StepsState, action: StepsAction): StepsState {
  switch (action.kind) {
    case "started":
      return { ...state, [action.runId]: EMPTY };
    case "event": {
      const payload = action.payload;
      if (!isObject(payload) || typeof payload.run_id !== "string") return state;
      const step = readStep(payload.step);
      if (!step) return state;
      return update(state, payload.run_id, (run) => {
        const asked = consentOf(step);
        const open = asked !== null && !run.cards.some((c) => c.request.request_id === asked.request_id);
        return {
          ...run,
          steps: [...run.steps, step],
          cards: open ? [...run.cards, { request: asked, answering: false }] : run.cards,
        };
      });
    }
    case "answering":
      return update(state, action.runId, (run) => ({
        ...run,
        cards: run.cards.map((c) => (c.request.request_id === action.requestId ? { ...c, answering: true } : c)),
      }));
    case "answered":
      return update(state, action.runId, (run) => settle(run, action.requestId, action.outcome));
    case "ended":
      return update(state, action.runId, (run) =>
        run.cards.reduce((r, c) => settle(r, c.request.request_id, "not_landed"), run),
      );
    case "forget": {
      if (!(action.runId in state)) return state;
      const next = { ...state };
      delete next[action.runId];
      return next;
    }
  }
}
