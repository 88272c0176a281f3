import { commands as generated, type CliLoginFlow, type Result } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { LinkedAccountsSection } from "./LinkedAccounts";
import type { FlowStep, LinkedAccountCommands } from "./linked-account-commands";
import { linkedAccountTexts } from "./texts";
import { useControlTenant, useWorkspaces } from "./workspaces";

/** What the panel does with one answer of a Codex sign-in poll. */
export function codexFlowStep(flow: CliLoginFlow): FlowStep {
  switch (flow.status) {
    case "pending":
      return { kind: "wait", delayMs: flow.retry_after_ms };
    case "linked":
      return { kind: "linked" };
    case "failed":
      return { kind: "failed", message: flow.message };
  }
}

// Codex finishes on its own local callback: no code box, no pending sign-in to adopt, no re-login.
export const codexCommands: LinkedAccountCommands = {
  cliStatus: () => generated.codexCliStatus(),
  list: (tenantId) => generated.codexAccountsList(tenantId),
  refresh: (tenantId, id) => generated.codexAccountsRefresh(tenantId, id),
  acknowledgeDrift: (tenantId, id) => generated.codexAccountsAcknowledgeDrift(tenantId, id),
  reorder: (tenantId, orderedIds) => generated.codexAccountsReorder(tenantId, orderedIds),
  remove: (tenantId, id) => generated.codexAccountsRemove(tenantId, id),
  loginBegin: (tenantId, label) => generated.codexAccountsLoginBegin(tenantId, label),
  loginPoll: async (tenantId, loginId): Promise<Result<FlowStep, string>> => {
    const r = await generated.codexAccountsLoginPoll(tenantId, loginId);
    return r.status === "ok" ? { status: "ok", data: codexFlowStep(r.data) } : r;
  },
  loginCancel: (tenantId, loginId) => generated.codexAccountsLoginCancel(tenantId, loginId),
  relabel: (tenantId, id, label) => generated.codexAccountsRelabel(tenantId, id, label),
  grants: {
    list: (tenantId) => generated.codexAccountGrantsList(tenantId),
    replace: (tenantId, accountId, workspaceIds, expectedRevision) =>
      generated.codexAccountGrantsReplace(tenantId, accountId, workspaceIds, expectedRevision),
    restore: (tenantId, accountId, expectedRevision) => generated.codexAccountGrantsRestoreUnrestricted(tenantId, accountId, expectedRevision),
  },
};

export function CodexAccountsSection() {
  const t = useTexts(linkedAccountTexts);
  const tenantId = useControlTenant();
  const workspaces = useWorkspaces();
  return (
    <LinkedAccountsSection
      program="Codex"
      provider="codex"
      title={t.codexTitle}
      body={t.codexBody}
      idPrefix="connect-codex-accounts"
      tenantId={tenantId}
      workspaces={workspaces}
      commands={codexCommands}
    />
  );
}
