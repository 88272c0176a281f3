import type { AgentRunRequest } from "../../generated/commands";

// What a run asks for beyond the task and its folder: each choice the desk offers adds its fields here.

/** The run's request pinned to the member's own Claude account, when one is chosen. */
export function withAccount(req: AgentRunRequest, account: string | null): AgentRunRequest {
  return account === null ? req : { ...req, provider_override: "claude-max", account_id: account };
}

/** The run's request with the tools the member granted its desk in its workspace. */
export function withGrantedTools(req: AgentRunRequest, keys: readonly string[]): AgentRunRequest {
  return keys.length === 0 ? req : { ...req, granted_tool_keys: [...keys] };
}
