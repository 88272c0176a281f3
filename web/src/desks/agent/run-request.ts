import type { AgentRunRequest } from "../../generated/commands";
import { carriesClientRead, priorHistory, type ThreadSoFar } from "./prior-history";
import type { TurnEnd } from "./thread-turns";

// What a run asks for beyond the task and its folder: each choice the desk offers adds its fields here.

/** The run's request pinned to the member's own Claude account, when one is chosen. */
export function withAccount(req: AgentRunRequest, account: string | null): AgentRunRequest {
  return account === null ? req : { ...req, provider_override: "claude-max", account_id: account };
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
