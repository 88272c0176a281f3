import type { AgentRunRequest } from "../../generated/commands";

// What a run asks for beyond the task and its folder: each choice the desk offers adds its fields here.

/** The run's request pinned to the member's own Claude account, when one is chosen. */
export function withAccount(req: AgentRunRequest, account: string | null): AgentRunRequest {
  return account === null ? req : { ...req, provider_override: "claude-max", account_id: account };
}

/** The desk's own brief and context; a desk without them sends null for both, never leaves them out. */
export function withSurfaceWords(req: AgentRunRequest, words: { brief: string | null; context: string | null }): AgentRunRequest {
  return { ...req, brief: words.brief, context: words.context };
}
