import { useCallback, useEffect, useState } from "react";
import { broadcast, BroadcastEvents, useBroadcast } from "./events";
import { readStored, StorageKeys, writeStored } from "./storage";

// The tools the member granted each desk of a workspace, kept on this device under
// `toolGrants.<tenant>`: per desk slug, a list of keys "connector:<id>" or "mcp:<server name>".
// A run sends its desk's list as it stands when the run starts. Every write tells the other
// mounted surfaces through the grants-changed event, with the workspace in its detail.

/** Desk slug → granted keys, in the order the member granted them. */
export type ToolGrants = Record<string, string[]>;

export type ToolKind = "connector" | "mcp";

/** The documents folders connected on this device: the one connector a run acts on. */
export const LOCAL_DOCUMENTS_KEY = "connector:local_documents";

const KINDS: readonly ToolKind[] = ["connector", "mcp"];
const ID_MAX = 128;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// As the run reads a persona: lower-case letters, digits and "-".
const DESK = /^[a-z0-9-]{1,64}$/;

/** The key of one tool, or null when the id cannot name one (blank, too long, control characters). */
export function toolKey(kind: ToolKind, id: string): string | null {
  const trimmed = id.trim();
  if (trimmed === "" || [...trimmed].length > ID_MAX || CONTROL.test(trimmed)) return null;
  return `${kind}:${trimmed}`;
}

/** A stored or handed key as a run may send it, or null: a known kind and an id that names a tool. */
export function sanitizeToolKey(raw: unknown): string | null {
  if (typeof raw !== "string") return null;
  const colon = raw.indexOf(":");
  if (colon < 0) return null;
  const kind = raw.slice(0, colon) as ToolKind;
  if (!KINDS.includes(kind)) return null;
  return toolKey(kind, raw.slice(colon + 1));
}

/** The keys' kind and id, for showing a granted key. */
export function splitToolKey(key: string): { kind: ToolKind; id: string } | null {
  const clean = sanitizeToolKey(key);
  if (clean === null) return null;
  const colon = clean.indexOf(":");
  return { kind: clean.slice(0, colon) as ToolKind, id: clean.slice(colon + 1) };
}

function cleanList(raw: unknown): string[] {
  if (!Array.isArray(raw)) return [];
  const out: string[] = [];
  for (const entry of raw) {
    const key = sanitizeToolKey(entry);
    if (key !== null && !out.includes(key)) out.push(key);
  }
  return out;
}

/** What a stored value says, with every desk and key that does not read left out. */
function cleanGrants(raw: unknown): ToolGrants {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return {};
  const out: ToolGrants = {};
  for (const [desk, list] of Object.entries(raw as Record<string, unknown>)) {
    if (!DESK.test(desk)) continue;
    const keys = cleanList(list);
    if (keys.length > 0) out[desk] = keys;
  }
  return out;
}

/** Every desk's grants in a workspace, as stored now. */
export function readToolGrants(tenantId: string): ToolGrants {
  return cleanGrants(readStored<unknown>(StorageKeys.toolGrants(tenantId), {}));
}

/** The keys a run on `desk` sends in `tenantId`: sanitized, each once. */
export function grantedToolKeysFor(tenantId: string | null, desk: string): string[] {
  if (tenantId === null) return [];
  return readToolGrants(tenantId)[desk] ?? [];
}

/** Replaces one desk's list; answers whether it was stored. Other desks keep what storage holds now. */
export function writeDeskToolGrants(tenantId: string, desk: string, keys: readonly string[]): boolean {
  if (!DESK.test(desk)) return false;
  const grants = readToolGrants(tenantId);
  const clean = cleanList(keys);
  if (clean.length > 0) grants[desk] = clean;
  else delete grants[desk];
  const stored = writeStored(StorageKeys.toolGrants(tenantId), grants);
  if (stored) broadcast(BroadcastEvents.toolGrantsChanged, { tenantId });
  return stored;
}

/** Grants or withdraws one key for one desk; answers whether it was stored. */
export function setToolGranted(tenantId: string, desk: string, key: string, granted: boolean): boolean {
  const clean = sanitizeToolKey(key);
  if (clean === null) return false;
  const current = grantedToolKeysFor(tenantId, desk);
  const next = granted ? (current.includes(clean) ? current : [...current, clean]) : current.filter((k) => k !== clean);
  return writeDeskToolGrants(tenantId, desk, next);
}

function changedTenant(detail: unknown): string | null {
  if (detail && typeof detail === "object" && typeof (detail as { tenantId?: unknown }).tenantId === "string")
    return (detail as { tenantId: string }).tenantId;
  return null;
}

/**
 * A workspace's grants as React state: empty on the first render, read after mount and again each
 * time any surface writes this workspace's grants. `setGranted` writes through the module.
 */
export function useToolGrants(tenantId: string | null): {
  grants: ToolGrants;
  setGranted: (desk: string, key: string, granted: boolean) => boolean;
} {
  const [grants, setGrants] = useState<ToolGrants>({});
  useEffect(() => setGrants(tenantId === null ? {} : readToolGrants(tenantId)), [tenantId]);
  useBroadcast(BroadcastEvents.toolGrantsChanged, (detail) => {
    if (tenantId !== null && changedTenant(detail) === tenantId) setGrants(readToolGrants(tenantId));
  });
  const setGranted = useCallback(
    (desk: string, key: string, granted: boolean) => tenantId !== null && setToolGranted(tenantId, desk, key, granted),
    [tenantId],
  );
  return { grants, setGranted };
}
