import { commands as generated, type LoginFlowResponse, type Result } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { LinkedAccountsSection } from "./LinkedAccounts";
import type { FlowStep, LinkedAccountCommands } from "./linked-account-commands";
import { linkedAccountTexts } from "./texts";
import { useControlTenant, useWorkspaces } from "./workspaces";

/** What the panel does with one answer of the Claude sign-in state machine. */
export function claudeFlowStep(flow: LoginFlowResponse): FlowStep {
  switch (flow.status) {
    case "pending":
      return { kind: "wait" };
    case "retryable":
      return {
        kind: "wait",
        delayMs: flow.retry_after_ms,
        ...(flow.code === "preparing" || flow.code === "completing" ? { phase: flow.code } : {}),
      };
    case "linked":
      return { kind: "linked" };
    case "linked_needs_attention":
      return { kind: "attention", message: flow.message };
    case "failed":
      return { kind: "failed", message: flow.message };
    case "cleanup_required":
      return { kind: "cleanup", message: flow.message };
  }
}

async function mapped<T, U>(answer: Promise<Result<T, string>>, f: (t: T) => U): Promise<Result<U, string>> {
  const r = await answer;
  return r.status === "ok" ? { status: "ok", data: f(r.data) } : r;
}

export const claudeCommands: LinkedAccountCommands = {
  cliStatus: () => generated.claudeCliStatus(),
  // "Check again" reads the login shell's PATH anew, so a program installed since launch is found.
  recheckCli: () => generated.refreshCliStatus(),
  list: (tenantId) => generated.claudeAccountsList(tenantId),
  refresh: (tenantId, id) => generated.claudeAccountsRefresh(tenantId, id),
  acknowledgeDrift: (tenantId, id) => generated.claudeAccountsAcknowledgeDrift(tenantId, id),
  reorder: (tenantId, orderedIds) => generated.claudeAccountsReorder(tenantId, orderedIds),
  remove: (tenantId, id) => generated.claudeAccountsRemove(tenantId, id),
  loginBegin: (tenantId, label) => generated.claudeAccountsLoginBegin(tenantId, label),
  loginPoll: (tenantId, loginId) => mapped(generated.claudeAccountsLoginPoll(tenantId, loginId), claudeFlowStep),
  loginCancel: (tenantId, loginId) => generated.claudeAccountsLoginCancel(tenantId, loginId),
  loginComplete: (tenantId, loginId, code) => mapped(generated.claudeAccountsLoginComplete(tenantId, loginId, code), claudeFlowStep),
  reauthBegin: (tenantId, id) => generated.claudeAccountsReauthBegin(tenantId, id),
  pendingLogin: (tenantId) =>
    mapped(generated.claudeAccountsPendingLogin(tenantId), (pending) =>
      pending ? { loginId: pending.login_id, mode: pending.mode, authorizeUrl: pending.begin?.authorize_url ?? "" } : null,
    ),
  grants: {
    list: (tenantId) => generated.claudeAccountGrantsList(tenantId),
    replace: (tenantId, accountId, workspaceIds, expectedRevision) =>
      generated.claudeAccountGrantsReplace(tenantId, accountId, workspaceIds, expectedRevision),
    restore: (tenantId, accountId, expectedRevision) => generated.claudeAccountGrantsRestoreUnrestricted(tenantId, accountId, expectedRevision),
  },
};

export function ClaudeAccountsSection() {
  const t = useTexts(linkedAccountTexts);
  const tenantId = useControlTenant();
  const workspaces = useWorkspaces();
  return (
    <LinkedAccountsSection
      program="Claude Code"
      provider="claude"
      title={t.claudeTitle}
      body={t.claudeBody}
      idPrefix="connect-claude-accounts"
      tenantId={tenantId}
      workspaces={workspaces}
      commands={claudeCommands}
    />
  );
}
