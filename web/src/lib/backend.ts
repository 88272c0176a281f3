import { call, callBare, type Result } from "./ipc";

// Typed calls of the commands the layers and flows use that the generated client does not carry
// yet (their desks land later). Each goes through the bridge with the same result rules as the
// generated client: an unknown command answers its "not found" text as an error result, which the
// surfaces show like any other failed command.

export interface TenantSummary {
  tenant_id: string;
  label: string;
  created_at: string;
  is_active: boolean;
  purpose: string | null;
  is_default_personal: boolean | null;
  personal_access_mode: string | null;
  personal_account_email: string | null;
}

export interface PersonalStatusResponse {
  provisioned: boolean;
  personal_scope_id: string | null;
}

export interface PersonalEnableResponse {
  personal_scope_id: string;
  provisioned: boolean;
  reactivated: boolean;
  bearer_minted: boolean;
  bearer_mint_error: string | null;
}

export interface SessionSummary {
  user_id: string;
  email: string;
  organization_id: string | null;
  expires_at: number;
  first_name: string | null;
}

export interface SignInBeginResponse {
  authorize_url: string;
  state: string;
}

export interface ClientUpdateStatus {
  update_required: boolean;
  current_version: string;
  min_version: string | null;
}

export interface CrashClass {
  kind: string;
  signature: string;
  top_symbol: string | null;
  app_version: string;
  occurred_at: string;
}

export interface BootRecord {
  outcome: string;
  recovery: string | null;
  state_cleared: boolean;
  launch_id?: string;
  app_version: string;
  occurred_at: string;
  watched_ms: number;
}

export interface RollbackEvent {
  outcome: string;
  trigger: string;
  failed_version: string;
  restored_version: string;
  error: string | null;
  occurred_at: string;
}

export interface DiagnosticReport {
  id: string;
  kind: string;
  process_suspension?: boolean | null;
  stack_class?: string | null;
  surface?: string | null;
  scope_type?: string | null;
  stalled_for_ms?: number | null;
  app_version?: string | null;
  occurred_at?: string | null;
}

export interface DiagnosticsInbox {
  reports: DiagnosticReport[];
  total?: number;
  hang_count: number;
  crash_count: number;
  starved_count: number;
  system_count: number;
  app_versions: string[];
  unreadable: string[];
  hang_at_cap: boolean;
  crash_at_cap: boolean;
  oldest_occurred_at: string | null;
  newest_occurred_at: string | null;
}

export interface DiagnosticsExportReceipt {
  path: string;
  report_count: number;
  bytes_written: number;
}

export type ArmOutcome =
  | { status: "armed"; detail: string }
  | { status: "blocked"; detail: string }
  | { status: "unprotected"; reason: string; detail: string };

export type SignInState = "signed_in" | "lapsed" | "unknown";

export type PaintedSurface = "app" | "root_error";

export interface WorkspaceMintResponse {
  tenant_id: string;
  name: string;
  purpose: string | null;
  status: string;
  created_at: string;
}

export interface PendingDeepLinkNav {
  generation: string;
  path: string;
}

type R<T> = Promise<Result<T, string>>;

/** One routed model call (the router decides the route from the category's presets). */
export interface RouterInvokeRequest {
  tenant_id?: string | null;
  category: string;
  system: string;
  user: string;
  effort?: "auto" | "low" | "medium" | "high" | "xhigh" | "max";
  max_tokens?: number | null;
  model_override?: string | null;
  provider_override?: string | null;
}

export interface RouterInvokeResponse {
  text: string;
  provider: string;
  model_used: string;
  latency_ms: number;
  used_fallback: boolean;
}

export const backend = {
  // Sign-in and sessions.
  authAnyUsableSession: (): R<boolean | null> => call("auth_any_usable_session"),
  authCurrentUser: (): R<SessionSummary | null> => call("auth_current_user"),
  authActiveTenant: (): R<string | null> => call("auth_active_tenant"),
  authSignOut: (): R<null> => call("auth_sign_out"),
  authSignInState: (): R<SignInState> => call("auth_sign_in_state"),
  authRouteReport: (event: string, surface: string, action: string, detail?: string): R<null> =>
    call("auth_route_report", detail === undefined ? { event, surface, action } : { event, surface, action, detail }),
  authIdentitySignInBegin: (screenHint: "sign-in" | "sign-up", personal: boolean | null): R<SignInBeginResponse> =>
    call("auth_identity_sign_in_begin", { screenHint, personal }),
  authSignInBegin: (tenantSlug: string): R<SignInBeginResponse> => call("auth_sign_in_begin", { tenantSlug }),
  scopeConnectRetry: (): R<null> => call("scope_connect_retry"),

  // Workspaces. The tenant commands go straight through the bridge for their bare answer.
  tenantList: (): Promise<TenantSummary[]> => callBare("tenant_list"),
  tenantActive: (): Promise<TenantSummary | null> => callBare("tenant_active"),
  tenantSwitch: (tenantId: string): Promise<TenantSummary> => callBare("tenant_switch", { tenantId }),
  tenantPersonalStatus: (tenantId: string): Promise<PersonalStatusResponse> =>
    callBare("tenant_personal_status", { tenantId }),
  tenantPersonalEnable: (tenantId: string, personalCredential: string): R<PersonalEnableResponse> =>
    call("tenant_personal_enable", { tenantId, personalCredential }),
  tenantPersonalVerifyCredential: (tenantId: string, candidate: string): R<boolean> =>
    call("tenant_personal_verify_credential", { tenantId, candidate }),
  tenantWorkspaceMint: (input: {
    tenantId: string;
    name: string;
    purpose: string | null;
    logoDataUrl: string | null;
    darkLogoDataUrl: string | null;
    idempotencyKey: string;
  }): R<WorkspaceMintResponse> => call("tenant_workspace_mint", input),
  teamMyTeammates: (tenantId: string): R<string[] | null> => call("team_my_teammates", { tenantId }),
  biometricUnlockAvailable: (): Promise<boolean> => callBare("biometric_unlock_available"),
  unlockBiometric: (): Promise<boolean> => callBare("unlock_biometric"),

  // Reliability.
  clientUpdateStatus: (): R<ClientUpdateStatus> => call("client_update_status"),
  bundleLocationStatus: (): R<BundleLocationStatus> => call("bundle_location_status"),
  bootWatchdogFrontendPainted: (surface: PaintedSurface): R<null> =>
    call("boot_watchdog_frontend_painted", { surface }),
  hangWatchdogReportContext: (surface: string, scopeType: string): R<null> =>
    call("hang_watchdog_report_context", { surface, scopeType }),
  crashTakePendingReports: (): Promise<CrashClass[]> => callBare("crash_take_pending_reports"),
  bootTakePendingRecords: (): Promise<BootRecord[]> => callBare("boot_take_pending_records"),
  updateRollbackTakeEvents: (): Promise<RollbackEvent[]> => callBare("update_rollback_take_events"),
  updateRollbackArm: (toVersion: string): R<ArmOutcome> => call("update_rollback_arm", { toVersion }),
  updateRollbackDisarm: (): R<null> => call("update_rollback_disarm"),
  updateRollbackRelaunching: (version: string): Promise<null> => callBare("update_rollback_relaunching", { version }),
  diagnosticsInbox: (): R<DiagnosticsInbox> => call("diagnostics_inbox"),
  diagnosticsExportBundle: (ids: string[], consented: boolean): R<DiagnosticsExportReceipt | null> =>
    call("diagnostics_export_bundle", { ids, consented }),

  // Application log and telemetry.
  appLogPath: (): Promise<string | null> => callBare("app_log_path"),
  appLogReveal: (): R<null> => call("app_log_reveal"),

  // The model router.
  routerInvoke: (req: RouterInvokeRequest): R<RouterInvokeResponse> => call("router_invoke", { req }),
};

export interface BundleLocationStatus {
  updatable_in_place: boolean;
  kind: string | null;
}
