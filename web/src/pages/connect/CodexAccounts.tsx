import type { Result } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { codexAccounts, type CliLoginFlow } from "../../lib/accounts-api";
import { LinkedAccountsSection, type FlowStep, type LinkedAccountCommands } from "./LinkedAccounts";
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
  cliStatus: codexAccounts.cliStatus,
  list: codexAccounts.list,
  refresh: codexAccounts.refresh,
  acknowledgeDrift: codexAccounts.acknowledgeDrift,
  reorder: codexAccounts.reorder,
  remove: codexAccounts.remove,
  loginBegin: codexAccounts.loginBegin,
  loginPoll: async (tenantId, loginId): Promise<Result<FlowStep, string>> => {
    const r = await codexAccounts.loginPoll(tenantId, loginId);
    return r.status === "ok" ? { status: "ok", data: codexFlowStep(r.data) } : r;
  },
  loginCancel: codexAccounts.loginCancel,
  relabel: codexAccounts.relabel,
  grants: {
    list: codexAccounts.grantsList,
    replace: codexAccounts.grantsReplace,
    restore: codexAccounts.grantsRestoreUnrestricted,
  },
};

export function CodexAccountsSection() {
  const t = useTexts(linkedAccountTexts);
  const tenantId = useControlTenant();
  const workspaces = useWorkspaces();
  return (
    <LinkedAccountsSection
      program="Codex"
      title={t.codexTitle}
      body={t.codexBody}
      idPrefix="connect-codex-accounts"
      tenantId={tenantId}
      workspaces={workspaces}
      commands={codexCommands}
    />
  );
}
