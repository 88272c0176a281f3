import type { CallClientKind } from "../../generated/commands";
import { commands } from "../../generated/commands";
import { useLoad } from "../../lib/use-load";
import { clientsOf } from "./ClientPicker";

/**
 * The name the sales snapshot gives a client the runtime names by kind and slug; null while it is
 * read, when it cannot be read, or when the snapshot does not hold that client.
 */
export function useClientName(tenantId: string, client: { kind: CallClientKind; id: string }): string | null {
  const load = useLoad(() => commands.callAssociationClients(tenantId), [tenantId]);
  if (load.state !== "ok") return null;
  const found = clientsOf(load.data).find((c) => c.kind === client.kind && c.id === client.id);
  return found?.name.trim() || null;
}
