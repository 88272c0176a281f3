import { useSyncExternalStore } from "react";
import { useScope, useScopeName } from "../../shell/scope";
import { MASTER_SCOPE_ID, PRIVATE_PLACEHOLDER_ID } from "../../shell/scope-model";

export interface WorkspaceRef {
  id: string;
  name: string;
}

/** Every real workspace the member holds on this device (not the Master view or a locked placeholder). */
export function useWorkspaces(): WorkspaceRef[] {
  const { scopes } = useScope();
  const nameOf = useScopeName();
  return scopes.filter((s) => s.id !== MASTER_SCOPE_ID && s.id !== PRIVATE_PLACEHOLDER_ID).map((s) => ({ id: s.id, name: nameOf(s) }));
}

/**
 * The workspace whose sign-in a page acts under from where the member stands: the current one; in
 * the all-workspaces view the one picked on the page, else the one the back end already acts for;
 * else none, and the page asks for a choice rather than acting on whichever happens to be first.
 */
export function controlTenant(
  current: { id: string; type: string } | null,
  workspaces: readonly WorkspaceRef[],
  activeTenantId: string | null,
  picked: string | null,
): string | null {
  const listed = (id: string | null) => id !== null && workspaces.some((w) => w.id === id);
  if (current && listed(current.id)) return current.id;
  if (current?.type !== "master") return null;
  if (listed(picked)) return picked;
  return listed(activeTenantId) ? activeTenantId : null;
}

// The pick made in the all-workspaces view is this window's only, shared by every section of a page.
let pickedTenant: string | null = null;
const pickListeners = new Set<() => void>();

export function pickControlTenant(id: string | null) {
  pickedTenant = id;
  for (const listener of [...pickListeners]) listener();
}

function usePickedTenant(): string | null {
  return useSyncExternalStore(
    (listener) => {
      pickListeners.add(listener);
      return () => pickListeners.delete(listener);
    },
    () => pickedTenant,
  );
}

/** The workspace under whose sign-in the member acts on this computer's accounts and keys. */
export function useControlTenant(): string | null {
  const { current, activeTenantId } = useScope();
  const workspaces = useWorkspaces();
  return controlTenant(current, workspaces, activeTenantId, usePickedTenant());
}
