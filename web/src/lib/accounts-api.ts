import type { ClaudeCliStatus, Result } from "../generated/commands";
import { call } from "./ipc";

// Typed calls of the linked-account and inference-pool commands the generated client does not
// carry yet. Each answers "Command … not found" until its desk lands; the shared error display
// turns that into a sentence. The records mirror what the back end writes, key for key.

/** One linked subscription account as the Connect panel lists it, in rotation order. */
export interface LinkedAccountView {
  id: string;
  label: string;
  email: string | null;
  is_ambient: boolean;
  is_default: boolean;
  /** "linked" | "needs_login" | "unavailable" | "session_expired" | "quota_limited" */
  status: string;
  drift_notice: string | null;
}
export type ClaudeAccountView = LinkedAccountView;
export type CliAccountView = LinkedAccountView;

/** One row of the account-by-workspace matrix. */
export interface AccountGrantView {
  id: string;
  label: string;
  email: string | null;
  /** Meaningless while `unrestricted` is true. */
  granted_workspaces: string[];
  unrestricted: boolean;
  grant_schema_version: number;
  grant_revision: number;
}

/** A live status probe; "unverified" (Claude only) is neither verdict. */
export interface AccountStatusProbe {
  id: string;
  status: "logged_in" | "session_expired" | "unverified";
}

/** The start of a sign-in; `authorize_url` is empty when it was not captured in time. */
export interface LoginBeginResponse {
  login_id: string;
  authorize_url: string;
  config_dir: string;
}
export type CliLoginBegin = LoginBeginResponse;

export type PendingLoginMode = "add" | "reauth";
export type PendingLoginPhase = "preparing" | "awaiting_code" | "completing" | "cleanup_required";

export interface PendingLoginView {
  login_id: string;
  mode: PendingLoginMode;
  phase: PendingLoginPhase;
  begin: LoginBeginResponse | null;
}

export type LoginFlowResponse =
  | { status: "pending" }
  | { status: "retryable"; code: string; retry_after_ms: number }
  | { status: "linked"; account: ClaudeAccountView }
  | { status: "linked_needs_attention"; code: string; message: string; account: ClaudeAccountView | null }
  | { status: "failed"; code: string; message: string }
  | { status: "cleanup_required"; code: string; message: string };

export type CliLoginFlow =
  | { status: "pending"; retry_after_ms: number }
  | { status: "linked"; account: CliAccountView }
  | { status: "failed"; message: string };

export type CliProviderStatus = ClaudeCliStatus;

export type MachineSubscriptionPlaneStatus = "signed_in" | "needs_sign_in" | "scope_denied";

export interface ProviderResidency {
  provider: string;
  egress: "us" | "china" | "local";
  permitted: boolean;
}

export interface InferencePoolGovernance {
  policy: string;
  allow_china_egress: boolean;
  allow_shared_keys: boolean;
  providers: ProviderResidency[];
  allowed_providers: string[];
}

export interface AmbientCliAccountView {
  id: string;
  provider: string;
  binary: string;
  version: string | null;
  /** "detected" | "needs_reauth" | "quota_limited" */
  status: string;
}

export interface MachineAccountCliSnapshot {
  claude_cli: ClaudeCliStatus;
  ambient_accounts: AmbientCliAccountView[];
}

type R<T> = Promise<Result<T, string>>;

export const claudeAccounts = {
  list: (tenantId: string): R<ClaudeAccountView[]> => call("claude_accounts_list", { tenantId }),
  refresh: (tenantId: string, id: string): R<AccountStatusProbe> => call("claude_accounts_refresh", { tenantId, id }),
  acknowledgeDrift: (tenantId: string, id: string): R<null> => call("claude_accounts_acknowledge_drift", { tenantId, id }),
  reorder: (tenantId: string, orderedIds: string[]): R<ClaudeAccountView[]> =>
    call("claude_accounts_reorder", { tenantId, orderedIds }),
  remove: (tenantId: string, id: string): R<ClaudeAccountView[]> => call("claude_accounts_remove", { tenantId, id }),
  loginBegin: (tenantId: string, label: string): R<LoginBeginResponse> => call("claude_accounts_login_begin", { tenantId, label }),
  reauthBegin: (tenantId: string, id: string): R<LoginBeginResponse> => call("claude_accounts_reauth_begin", { tenantId, id }),
  pendingLogin: (tenantId: string): R<PendingLoginView | null> => call("claude_accounts_pending_login", { tenantId }),
  loginPoll: (tenantId: string, loginId: string): R<LoginFlowResponse> => call("claude_accounts_login_poll", { tenantId, loginId }),
  loginComplete: (tenantId: string, loginId: string, code: string): R<LoginFlowResponse> =>
    call("claude_accounts_login_complete", { tenantId, loginId, code }),
  loginCancel: (tenantId: string, loginId: string): R<null> => call("claude_accounts_login_cancel", { tenantId, loginId }),
  grantsList: (tenantId: string): R<AccountGrantView[]> => call("claude_account_grants_list", { tenantId }),
  grantsReplace: (tenantId: string, accountId: string, workspaceIds: string[], expectedRevision: number): R<AccountGrantView[]> =>
    call("claude_account_grants_replace", { tenantId, accountId, workspaceIds, expectedRevision }),
  grantsRestoreUnrestricted: (tenantId: string, accountId: string, expectedRevision: number): R<AccountGrantView[]> =>
    call("claude_account_grants_restore_unrestricted", { tenantId, accountId, expectedRevision }),
};

export const codexAccounts = {
  cliStatus: (): R<CliProviderStatus> => call("codex_cli_status"),
  list: (tenantId: string): R<CliAccountView[]> => call("codex_accounts_list", { tenantId }),
  refresh: (tenantId: string, id: string): R<AccountStatusProbe> => call("codex_accounts_refresh", { tenantId, id }),
  acknowledgeDrift: (tenantId: string, id: string): R<null> => call("codex_accounts_acknowledge_drift", { tenantId, id }),
  relabel: (tenantId: string, id: string, label: string): R<CliAccountView[]> => call("codex_accounts_relabel", { tenantId, id, label }),
  reorder: (tenantId: string, orderedIds: string[]): R<CliAccountView[]> => call("codex_accounts_reorder", { tenantId, orderedIds }),
  remove: (tenantId: string, id: string): R<CliAccountView[]> => call("codex_accounts_remove", { tenantId, id }),
  loginBegin: (tenantId: string, label: string): R<CliLoginBegin> => call("codex_accounts_login_begin", { tenantId, label }),
  loginPoll: (tenantId: string, loginId: string): R<CliLoginFlow> => call("codex_accounts_login_poll", { tenantId, loginId }),
  loginCancel: (tenantId: string, loginId: string): R<null> => call("codex_accounts_login_cancel", { tenantId, loginId }),
  grantsList: (tenantId: string): R<AccountGrantView[]> => call("codex_account_grants_list", { tenantId }),
  grantsReplace: (tenantId: string, accountId: string, workspaceIds: string[], expectedRevision: number): R<AccountGrantView[]> =>
    call("codex_account_grants_replace", { tenantId, accountId, workspaceIds, expectedRevision }),
  grantsRestoreUnrestricted: (tenantId: string, accountId: string, expectedRevision: number): R<AccountGrantView[]> =>
    call("codex_account_grants_restore_unrestricted", { tenantId, accountId, expectedRevision }),
};

export const inferencePool = {
  planeStatus: (tenantId: string): R<MachineSubscriptionPlaneStatus> => call("machine_subscription_plane_status", { tenantId }),
  snapshot: (tenantId: string): R<MachineAccountCliSnapshot> => call("machine_account_cli_snapshot", { tenantId }),
  governance: (tenantId: string): R<InferencePoolGovernance> => call("inference_pool_governance", { tenantId }),
};
