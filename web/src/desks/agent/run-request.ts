import type { AgentModel, AgentRunRequest, ReasoningEffort } from "../../generated/commands";
import { carriesClientRead, priorHistory, type ThreadSoFar } from "./prior-history";
import { KEY_LANES, modelFamilyOf, type RunRoute } from "./run-route";
import type { TurnEnd } from "./thread-turns";

// What a run asks for beyond the task and its folder: each choice the desk offers adds its fields here.

/** The run's request pinned to the member's own Claude account, when one is chosen. */
export function withAccount(req: AgentRunRequest, account: string | null): AgentRunRequest {
  return account === null ? req : withRoute(req, { kind: "claude", accountId: account });
}

/**
 * The run pinned to the chosen lane. The interface never holds a key: a key account is named by
 * its id and the router reveals it for the call. A local model runs the router's privacy route,
 * whose model is the one set up on this computer.
 */
export function withRoute(req: AgentRunRequest, route: RunRoute): AgentRunRequest {
  switch (route.kind) {
    case "routed": return req;
    case "claude": return { ...req, provider_override: "claude-max", account_id: route.accountId };
    case "codex":
      return route.accountId === null
        ? { ...req, provider_override: "openai-codex" }
        : { ...req, provider_override: "openai-codex", account_id: route.accountId };
    case "key": return { ...req, provider_override: KEY_LANES[route.provider], account_id: route.accountId };
    case "company": return { ...req, provider_override: "claude-max", company_subscription: true };
    case "local": return { ...req, provider_override: route.provider, category: "privacy" };
  }
}

/** The model and effort asked for, on a lane that takes them; "auto" sends nothing. */
export function withModelChoice(req: AgentRunRequest, route: RunRoute, model: AgentModel, effort: ReasoningEffort): AgentRunRequest {
  if (modelFamilyOf(route) === null) return req;
  const out = { ...req };
  if (model !== "auto") out.model = model;
  if (effort !== "auto") out.effort = effort;
  return out;
}

/** The desk's own brief and context; a desk without them sends null for both, never leaves them out. */
export function withSurfaceWords(req: AgentRunRequest, words: { brief: string | null; context: string | null }): AgentRunRequest {
  return { ...req, brief: words.brief, context: words.context };
}

/**
 * A follow-up in a thread: its earlier turns, the lockdown after a client read, and the native
 * session to continue when this run goes to the engine that started it. A first turn adds nothing.
 */
export function withEarlierTurns(req: AgentRunRequest, thread: ThreadSoFar | null, ended: (end: TurnEnd) => string): AgentRunRequest {
  if (thread === null) return req;
  const next = { ...req };
  const history = priorHistory(thread.turns, ended);
  if (history.length > 0) next.prior_history = history;
  if (carriesClientRead(thread)) next.carries_client_read = true;
  if (thread.native !== null && req.engine === thread.native.engine)
    next.resume = { engine: thread.native.engine, session_id: thread.native.session_id, message: req.task };
  return next;
}

/** The run's request with the tools the member granted its desk in its workspace. */
export function withGrantedTools(req: AgentRunRequest, keys: readonly string[]): AgentRunRequest {
  return keys.length === 0 ? req : { ...req, granted_tool_keys: [...keys] };
}
