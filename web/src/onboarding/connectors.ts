import { call, type Result } from "../lib/ipc";

// The connector commands, typed as the back end answers them. Every connect surface (the founding
// administrator's cards, /connect) calls them through here, so a command that this build does not
// carry yet answers its "not found" text in one place, which the surfaces show as an empty state.

export interface ConnectorOAuthAuthorize {
  configured: boolean;
  source?: string;
  provider?: string;
  authorize_url?: string | null;
  state?: string | null;
  redirect_uri?: string | null;
  reason?: string | null;
}

export interface ConnectorOAuthStatus {
  source: string;
  provider: string;
  configured: boolean;
  connected: boolean;
  account_email: string | null;
  expires_at: string | null;
  expired: boolean | null;
  hub_id?: string | null;
  hub_domain?: string | null;
  viewer_team_folders?: string | null;
}

export interface ConnectorAccountStatus {
  account_id: string;
  source: string;
  storage_source: string | null;
  label: string;
  account_email: string | null;
  is_primary: boolean;
  connected: boolean;
  expires_at: string | null;
  expired: boolean | null;
}

export interface ConnectorAccountsResponse {
  source: string;
  provider: string;
  configured: boolean;
  accounts: ConnectorAccountStatus[];
}

export interface ConnectorAccountDisconnectResult {
  source: string;
  account_id: string;
  chunks_deleted: number;
  token_deleted: boolean;
  sync_state_deleted: boolean;
  config_deleted: boolean;
  provider_revoke_status: string;
  promoted_account_id: string | null;
}

export interface DocumentSourceDisconnectResult {
  source: string;
  chunks_deleted: number;
  token_deleted: boolean;
  sync_state_deleted: boolean;
  config_deleted: boolean;
  provider_revoke_status: string;
}

export interface HubspotCredentialStatus {
  source: string;
  connected: boolean;
  credential_type: string | null;
  account_label: string | null;
  token_suffix: string | null;
  expires_at: string | null;
  expired: boolean | null;
}

export interface GithubDocumentCredentialStatus extends HubspotCredentialStatus {
  github_login: string | null;
  viewer_github_login: string | null;
  viewer_linked_at: string | null;
  viewer_can_replace: boolean | null;
  viewer_can_manage: boolean | null;
  viewer_github_ready: boolean | null;
}

export interface WebhookSecretStatus {
  source: string;
  configured: boolean;
  secret_masked: string | null;
  updated_at: string | null;
  webhook_url: string;
}

export interface ConnectorOAuthAppStatus {
  provider: string;
  configured: boolean;
  resolved_from: string;
  client_id_masked: string | null;
  client_secret_masked: string | null;
}

export interface ConnectAdvancedSetupCapability {
  can_manage_workspace_oauth_apps: boolean;
  can_manage_zoom_webhook_infrastructure: boolean;
  can_manage_shared_oauth_apps: boolean;
}

export interface GenerationBackendStatus {
  backend_key: string;
  vendor: string;
  tier: number;
  supported_kinds: string[];
  byok_provider: string;
  byok_configured: boolean;
}

export interface ConnectorRequestInput {
  source: string;
  job_to_be_done: string;
  auth_model?: string | null;
  display_name?: string | null;
}

export interface ConnectorRequestOutcome {
  already_available: boolean;
  manifest_status: string | null;
}

export interface LinearSourceConfig {
  enabled: boolean;
  team_keys: string[];
  max_issues: number;
}

export interface LinearCredentialStatus {
  configured: boolean;
  api_key_masked: string | null;
  updated_at: string | null;
}

export interface LinearDegradeStatus {
  failure_reason: string;
  last_error: string;
  at: string;
}

export interface LinearCacheStatus {
  synced_at: string | null;
  issue_count?: number;
  degrade: LinearDegradeStatus | null;
}

export interface LinearSourceStatus {
  tenant_id: string;
  config: LinearSourceConfig | null;
  credential: LinearCredentialStatus;
  cache: LinearCacheStatus;
}

export interface LinearRefreshResult {
  ok: boolean;
  status: string;
  issue_count?: number;
  failure_reason?: string | null;
}

export interface LinearTeam {
  key: string;
  name: string;
}

export interface LinearValidateKeyOutcome {
  workspace_name: string;
  url_key: string;
  teams: LinearTeam[];
  truncated: boolean;
}

export interface ConnectorSyncResult {
  tenant_id: string;
  source: string;
  status: string;
  items_fetched: number;
  chunks_upserted: number;
  error: string | null;
}

export interface ConnectorSyncState {
  tenant_id: string;
  source: string;
  status: string;
  items_fetched: number;
  chunks_upserted: number;
  last_error: string | null;
  failure_reason?: string | null;
  retryable?: boolean | null;
}

export type IngestionRules = Record<string, unknown> & {
  layer?: string;
  owner?: string | null;
  owner_user_id?: string | null;
  days?: number;
  window_days?: number;
  smart_filters?: boolean;
};

type R<T> = Promise<Result<T, string>>;

export const connectors = {
  googleOauthBegin: (tenantId: string, sources: string[], accountLabel: string | null = null): R<ConnectorOAuthAuthorize> =>
    call("connector_google_oauth_begin", { tenantId, sources, accountLabel }),
  oauthBegin: (tenantId: string, source: string, forSelf: boolean | null = null): R<ConnectorOAuthAuthorize> =>
    call("connector_oauth_begin", { tenantId, source, forSelf }),
  oauthAccountBegin: (tenantId: string, source: string, accountLabel: string): R<ConnectorOAuthAuthorize> =>
    call("connector_oauth_account_begin", { tenantId, source, accountLabel }),
  oauthStatus: (tenantId: string, source: string): R<ConnectorOAuthStatus> => call("connector_oauth_status", { tenantId, source }),
  oauthConfigured: (): R<Record<string, boolean>> => call("connector_oauth_configured"),
  accountsList: (tenantId: string, source: string): R<ConnectorAccountsResponse> => call("connector_accounts_list", { tenantId, source }),
  accountRename: (tenantId: string, source: string, accountId: string, accountLabel: string): R<ConnectorAccountStatus> =>
    call("connector_account_rename", { tenantId, source, accountId, accountLabel }),
  accountDisconnect: (tenantId: string, source: string, accountId: string): R<ConnectorAccountDisconnectResult> =>
    call("connector_account_disconnect", { tenantId, source, accountId }),
  documentSourceDisconnect: (tenantId: string, source: string): R<DocumentSourceDisconnectResult> =>
    call("document_source_disconnect", { tenantId, source }),
  hubspotCredentialSet: (tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean): R<HubspotCredentialStatus> =>
    call("hubspot_credential_set", { tenantId, accessToken, accountLabel, newAccount }),
  githubCredentialSet: (tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean): R<GithubDocumentCredentialStatus> =>
    call("github_document_credential_set", { tenantId, accessToken, accountLabel, newAccount }),
  githubCredentialStatus: (tenantId: string): R<GithubDocumentCredentialStatus> => call("github_document_credential_status", { tenantId }),
  webhookSecretList: (tenantId: string): R<WebhookSecretStatus[]> => call("webhook_secret_list", { tenantId }),
  webhookSecretSet: (tenantId: string, source: string, secret: string): R<null> => call("webhook_secret_set", { tenantId, source, secret }),
  webhookSecretDelete: (tenantId: string, source: string): R<null> => call("webhook_secret_delete", { tenantId, source }),
  oauthAppList: (tenantId: string, scope: string): R<ConnectorOAuthAppStatus[]> => call("connector_oauth_app_list", { tenantId, scope }),
  oauthAppSet: (tenantId: string, scope: string, provider: string, clientId: string, clientSecret: string): R<null> =>
    call("connector_oauth_app_set", { tenantId, scope, provider, clientId, clientSecret }),
  oauthAppDelete: (tenantId: string, scope: string, provider: string): R<null> => call("connector_oauth_app_delete", { tenantId, scope, provider }),
  advancedSetupCapability: (tenantId: string): R<ConnectAdvancedSetupCapability> => call("connect_advanced_setup_capability", { tenantId }),
  generationBackends: (tenantId: string): R<GenerationBackendStatus[]> => call("generation_backends_list", { tenantId }),
  requestSubmit: (tenantId: string, input: ConnectorRequestInput): R<ConnectorRequestOutcome> => call("connector_request_submit", { tenantId, input }),
  syncTrigger: (tenantId: string, source: string): R<ConnectorSyncResult> => call("connector_sync_trigger", { tenantId, source }),
  syncState: (tenantId: string, source: string): R<ConnectorSyncState> => call("connector_sync_state", { tenantId, source }),
  ingestionGet: (tenantId: string, source: string): R<IngestionRules> => call("connector_ingestion_config_get", { tenantId, source }),
  ingestionSet: (tenantId: string, source: string, rules: IngestionRules): R<IngestionRules> =>
    call("connector_ingestion_config_set", { tenantId, source, rules }),
};

export const linearSource = {
  status: (tenantId: string): R<LinearSourceStatus> => call("linear_source_status", { tenantId }),
  configSet: (tenantId: string, config: LinearSourceConfig): R<null> => call("linear_source_config_set", { tenantId, config }),
  credentialSet: (tenantId: string, apiKey: string): R<null> => call("linear_source_credential_set", { tenantId, apiKey }),
  refresh: (tenantId: string): R<LinearRefreshResult> => call("linear_source_refresh", { tenantId }),
  disconnect: (tenantId: string): R<null> => call("linear_source_disconnect", { tenantId }),
  validateKey: (apiKey: string): R<LinearValidateKeyOutcome> => call("linear_source_validate_key", { apiKey }),
};

export const GOOGLE_SOURCES = ["gmail", "calendar", "drive"] as const;
export const FINAL_SYNC_STATES = new Set(["completed", "failed", "cancelled"]);

export function isGoogleSource(source: string): boolean {
  return (GOOGLE_SOURCES as readonly string[]).includes(source);
}
