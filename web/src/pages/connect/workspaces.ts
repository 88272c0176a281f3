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
 * The workspace under whose sign-in the member acts on this computer's accounts and keys: the
 * current one, or from the Master view the first real one.
 */
export function useControlTenant(): string | null {
  const { current } = useScope();
  const workspaces = useWorkspaces();
  if (current && workspaces.some((w) => w.id === current.id)) return current.id;
  return workspaces[0]?.id ?? null;
}
