import { commands, type ConnectorRequestInput, type LinearSourceConfig } from "../generated/commands";
import { call, type Result } from "../lib/ipc";

// The connector commands every connect surface (the founding administrator's cards, /connect)
// calls. They are the generated client's; the sync and ingestion reads, whose commands land
// separately, go by name until then and answer their "not found" text, shown as an empty state.

export type {
  ConnectAdvancedSetupCapability,
  ConnectorAccountDisconnectResult,
  ConnectorAccountStatus,
  ConnectorAccountsResponse,
  ConnectorOAuthAppStatus,
  ConnectorOAuthAuthorize,
  ConnectorOAuthStatus,
  ConnectorRequestInput,
  ConnectorRequestOutcome,
  DocumentSourceDisconnectResult,
  GenerationBackendStatus,
  GithubDocumentCredentialStatus,
  HubspotCredentialStatus,
  LinearCacheStatus,
  LinearCredentialStatus,
  LinearDegradeStatus,
  LinearRefreshResult,
  LinearSourceConfig,
  LinearSourceStatus,
  LinearTeam,
  LinearValidateKeyOutcome,
  WebhookSecretStatus,
} from "../generated/commands";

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
  googleOauthBegin: (tenantId: string, sources: string[], accountLabel: string | null = null) =>
    commands.connectorGoogleOauthBegin(tenantId, sources, accountLabel),
  oauthBegin: (tenantId: string, source: string, forSelf: boolean | null = null) => commands.connectorOauthBegin(tenantId, source, forSelf),
  oauthAccountBegin: (tenantId: string, source: string, accountLabel: string) => commands.connectorOauthAccountBegin(tenantId, source, accountLabel),
  oauthStatus: (tenantId: string, source: string) => commands.connectorOauthStatus(tenantId, source),
  oauthConfigured: () => commands.connectorOauthConfigured(),
  accountsList: (tenantId: string, source: string) => commands.connectorAccountsList(tenantId, source),
  accountRename: (tenantId: string, source: string, accountId: string, accountLabel: string) =>
    commands.connectorAccountRename(tenantId, source, accountId, accountLabel),
  accountDisconnect: (tenantId: string, source: string, accountId: string) => commands.connectorAccountDisconnect(tenantId, source, accountId),
  documentSourceDisconnect: (tenantId: string, source: string) => commands.documentSourceDisconnect(tenantId, source),
  hubspotCredentialSet: (tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean) =>
    commands.hubspotCredentialSet(tenantId, accessToken, accountLabel, newAccount),
  githubCredentialSet: (tenantId: string, accessToken: string, accountLabel: string | null, newAccount: boolean) =>
    commands.githubDocumentCredentialSet(tenantId, accessToken, accountLabel, newAccount),
  githubCredentialStatus: (tenantId: string) => commands.githubDocumentCredentialStatus(tenantId),
  webhookSecretList: (tenantId: string) => commands.webhookSecretList(tenantId),
  webhookSecretSet: (tenantId: string, source: string, secret: string) => commands.webhookSecretSet(tenantId, source, secret),
  webhookSecretDelete: (tenantId: string, source: string) => commands.webhookSecretDelete(tenantId, source),
  oauthAppList: (tenantId: string, scope: string) => commands.connectorOauthAppList(tenantId, scope),
  oauthAppSet: (tenantId: string, scope: string, provider: string, clientId: string, clientSecret: string) =>
    commands.connectorOauthAppSet(tenantId, scope, provider, clientId, clientSecret),
  oauthAppDelete: (tenantId: string, scope: string, provider: string) => commands.connectorOauthAppDelete(tenantId, scope, provider),
  advancedSetupCapability: (tenantId: string) => commands.connectAdvancedSetupCapability(tenantId),
  generationBackends: (tenantId: string) => commands.generationBackendsList(tenantId),
  requestSubmit: (tenantId: string, input: ConnectorRequestInput) => commands.connectorRequestSubmit(tenantId, input),
  syncTrigger: (tenantId: string, source: string): R<ConnectorSyncResult> => call("connector_sync_trigger", { tenantId, source }),
  syncState: (tenantId: string, source: string): R<ConnectorSyncState> => call("connector_sync_state", { tenantId, source }),
  ingestionGet: (tenantId: string, source: string): R<IngestionRules> => call("connector_ingestion_config_get", { tenantId, source }),
  ingestionSet: (tenantId: string, source: string, rules: IngestionRules): R<IngestionRules> =>
    call("connector_ingestion_config_set", { tenantId, source, rules }),
};

export const linearSource = {
  status: (tenantId: string) => commands.linearSourceStatus(tenantId),
  configSet: (tenantId: string, config: LinearSourceConfig) => commands.linearSourceConfigSet(tenantId, config),
  credentialSet: (tenantId: string, apiKey: string) => commands.linearSourceCredentialSet(tenantId, apiKey),
  refresh: (tenantId: string) => commands.linearSourceRefresh(tenantId),
  disconnect: (tenantId: string) => commands.linearSourceDisconnect(tenantId),
  validateKey: (apiKey: string) => commands.linearSourceValidateKey(apiKey),
};

export const GOOGLE_SOURCES = ["gmail", "calendar", "drive"] as const;
export const FINAL_SYNC_STATES = new Set(["completed", "failed", "cancelled"]);

export function isGoogleSource(source: string): boolean {
  return (GOOGLE_SOURCES as readonly string[]).includes(source);
}
