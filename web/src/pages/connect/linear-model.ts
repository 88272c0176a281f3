import type {
  LinearCacheStatus,
  LinearCredentialStatus,
  LinearRefreshResult,
  LinearSourceConfig,
  LinearSourceStatus,
  LinearValidateKeyOutcome,
} from "../../onboarding/connectors";
import type { Result } from "../../lib/ipc";

/** The four states of the issue cache, from when it last filled and whether a failure came since. */
export type LinearCacheState = "never-synced" | "first-sync-failed" | "healthy" | "stale";

export function linearCacheState(cache: LinearCacheStatus): LinearCacheState {
  if (cache.synced_at == null) return cache.degrade ? "first-sync-failed" : "never-synced";
  return cache.degrade ? "stale" : "healthy";
}

/** No key, a saved key, or a sealed key the runtime can no longer read (asks for the key again). */
export function linearCredentialState(credential: LinearCredentialStatus): "none" | "saved" | "re-enter" {
  if (!credential.configured) return "none";
  return credential.api_key_masked == null ? "re-enter" : "saved";
}

/** Team keys as typed: split on commas and white space, exact duplicates dropped, case kept. */
export function parseTeamKeys(text: string): string[] {
  const keys: string[] = [];
  for (const key of text.split(/[\s,]+/)) if (key && !keys.includes(key)) keys.push(key);
  return keys;
}

/**
 * The typed team keys measured against what the key can read. A key missing from a complete list
 * belongs to another workspace; missing from a cut-short list it only cannot be verified.
 */
export function teamKeyCheck(keys: string[], preview: LinearValidateKeyOutcome): { foreign: string[]; unverified: string[] } {
  const readable = new Set(preview.teams.map((t) => t.key));
  const missing = keys.filter((k) => !readable.has(k));
  return preview.truncated ? { foreign: [], unverified: missing } : { foreign: missing, unverified: [] };
}

export interface LinearSaveCalls {
  configSet: (config: LinearSourceConfig) => Promise<Result<null, string>>;
  credentialSet: (apiKey: string) => Promise<Result<null, string>>;
  refresh: () => Promise<Result<LinearRefreshResult, string>>;
  status: () => Promise<Result<LinearSourceStatus, string>>;
}

export type LinearSaveOutcome =
  | { ok: true; refresh: LinearRefreshResult | null; refreshError: string | null; status: LinearSourceStatus | null }
  | { ok: false; step: "config" | "credential"; error: string };

/**
 * Saves a checked key: the configuration (turned on) first, then the key, then an immediate
 * refresh, then the status again for the panel. A failed configuration or key write stops there;
 * a failed refresh does not undo the saved key, it is only reported.
 */
export async function saveLinear(calls: LinearSaveCalls, config: LinearSourceConfig, apiKey: string | null): Promise<LinearSaveOutcome> {
  const configured = await calls.configSet({ ...config, enabled: true });
  if (configured.status === "error") return { ok: false, step: "config", error: configured.error };
  if (apiKey !== null) {
    const stored = await calls.credentialSet(apiKey);
    if (stored.status === "error") return { ok: false, step: "credential", error: stored.error };
  }
  const refreshed = await calls.refresh();
  const status = await calls.status();
  return {
    ok: true,
    refresh: refreshed.status === "ok" ? refreshed.data : null,
    refreshError: refreshed.status === "error" ? refreshed.error : null,
    status: status.status === "ok" ? status.data : null,
  };
}
