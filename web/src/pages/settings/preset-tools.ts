import { orNone, serversOpenTo } from "../../desks/agent/available-tools";
import { CATALOGUE_TOOLS } from "../../desks/agent/tool-words";
import { commands, type McpServerEntry, type TenantSummary } from "../../generated/commands";
import { useLoad } from "../../lib/use-load";

// The tools a saved setup can bind: every run's own tools, then the tools of the tool servers the
// active workspace can reach. A server tool is bound as the name a run calls it by.

// As a run names a server's tool: each character outside A-Z, a-z and 0-9 becomes one "_".
const callable = (name: string) => name.replace(/[^A-Za-z0-9]/gu, "_");

export function serverToolId(server: string, tool: string): string {
  return `mcp__${callable(server)}__${callable(tool)}`;
}

/** The server tools of `servers` open to `tenantId` (servers for every workspace, or for this one), each once. */
export function serverToolIds(servers: readonly McpServerEntry[], tenantId: string | null): string[] {
  const ids: string[] = [];
  for (const server of serversOpenTo(servers, tenantId)) {
    for (const tool of server.tools) {
      const id = serverToolId(server.name, tool.name);
      if (!ids.includes(id)) ids.push(id);
    }
  }
  return ids;
}

/** What the picker offers: the catalogue, the server tools, then chosen ids offered by neither (so they can be unticked). */
export function bindableTools(serverIds: readonly string[], chosen: readonly string[]): string[] {
  const offered = [...CATALOGUE_TOOLS, ...serverIds.filter((id) => !CATALOGUE_TOOLS.includes(id))];
  return [...offered, ...chosen.filter((id) => !offered.includes(id))];
}

/** `chosen` with `id` ticked (added at the end) or unticked. */
export function toggled(chosen: readonly string[], id: string, on: boolean): string[] {
  const rest = chosen.filter((c) => c !== id);
  return on ? [...rest, id] : rest;
}

/** The stored tool servers' tools for the active workspace; a build without the reads offers none. */
export function useServerToolIds() {
  return useLoad(async () => {
    const [servers, active] = await Promise.all([
      commands.mcpListServers().then(orNone<McpServerEntry[]>([])),
      commands.tenantActive().then(orNone<TenantSummary | null>(null)),
    ]);
    if (servers.status === "error") return servers;
    const tenantId = active.status === "ok" ? (active.data?.tenant_id ?? null) : null;
    return { status: "ok" as const, data: serverToolIds(servers.data, tenantId) };
  }, []);
}
