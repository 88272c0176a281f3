import {
  commands,
  type ConnectorIngestionRules,
  type ConnectorRequestInput,
  type LinearSourceConfig,
  type PersonRoutingPredicate,
  type PersonRoutingRuleDraft,
} from "../generated/commands";

// The connector commands every connect surface (the founding administrator's cards, /connect)
// calls, all from the generated client.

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
  ConnectorAdapterSummary,
  ConnectorDocumentSyncAccountEnqueue,
  ConnectorDocumentSyncEnqueue,
  ConnectorDocumentSyncJob,
  ConnectorDocumentSyncJobState,
  ConnectorIngestionRules,
  ConnectorSyncResult,
  ConnectorSyncState,
  PersonRoutedSyncResult,
  PersonRoutingPredicate,
  PersonRoutingReceipt,
  PersonRoutingReceipts,
  PersonRoutingReviewItem,
  PersonRoutingRule,
  PersonRoutingRuleDraft,
  PersonRoutingState,
  PersonRoutingTarget,
  PersonRoutingTargets,
} from "../generated/commands";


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
  syncTrigger: (tenantId: string, source: string) => commands.connectorSyncTrigger(tenantId, source),
  syncState: (tenantId: string, source: string) => commands.connectorSyncState(tenantId, source),
  ingestionGet: (tenantId: string, source: string) => commands.connectorIngestionConfigGet(tenantId, source),
  ingestionSet: (tenantId: string, source: string, rules: ConnectorIngestionRules) => commands.connectorIngestionConfigSet(tenantId, source, rules),
  syncAuthoritative: (tenantId: string, source: string) => commands.connectorDocumentSyncAuthoritative(tenantId, source),
  syncAuthoritativeStatus: (tenantId: string, source: string, runId: string, accountId: string | null = null) =>
    commands.connectorDocumentSyncAuthoritativeStatus(tenantId, source, runId, accountId),
};

export const personRouting = {
  get: (tenantId: string, source: string, accountId: string) => commands.connectorPersonRoutingGet(tenantId, source, accountId),
  put: (tenantId: string, source: string, accountId: string, expectedRevision: number, rules: PersonRoutingRuleDraft[]) =>
    commands.connectorPersonRoutingPut(tenantId, source, accountId, expectedRevision, rules),
  resolve: (tenantId: string, source: string, reviewId: string, predicate: PersonRoutingPredicate, targetTenantId: string) =>
    commands.connectorPersonRoutingResolve(tenantId, source, reviewId, predicate, targetTenantId),
  targets: (tenantId: string, source: string) => commands.connectorPersonRoutingTargets(tenantId, source),
  receipts: (tenantId: string) => commands.connectorPersonRoutingReceipts(tenantId),
  routedSync: (tenantId: string, source: string, accountId: string) => commands.connectorPersonRoutedSync(tenantId, source, accountId),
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
