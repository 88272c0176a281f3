import { call, type Result } from "../lib/ipc";

// The connector commands the set-up flows use. Their desks land separately; until then each call
// answers its "not found" text, which the flows show like any failed step.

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
  oauthStatus: (tenantId: string, source: string): R<ConnectorOAuthStatus> => call("connector_oauth_status", { tenantId, source }),
  syncTrigger: (tenantId: string, source: string): R<ConnectorSyncResult> => call("connector_sync_trigger", { tenantId, source }),
  syncState: (tenantId: string, source: string): R<ConnectorSyncState> => call("connector_sync_state", { tenantId, source }),
  ingestionGet: (tenantId: string, source: string): R<IngestionRules> => call("connector_ingestion_config_get", { tenantId, source }),
  ingestionSet: (tenantId: string, source: string, rules: IngestionRules): R<IngestionRules> =>
    call("connector_ingestion_config_set", { tenantId, source, rules }),
};

export const GOOGLE_SOURCES = ["gmail", "calendar", "drive"] as const;
export const FINAL_SYNC_STATES = new Set(["completed", "failed", "cancelled"]);

export function isGoogleSource(source: string): boolean {
  return (GOOGLE_SOURCES as readonly string[]).includes(source);
}
