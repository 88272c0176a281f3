import { commands, type DocumentCatalog, type McpServerEntry } from "../../generated/commands";
import { isCommandNotFound, type Result } from "../../lib/ipc";
import { LOCAL_DOCUMENTS_KEY, splitToolKey, toolKey } from "../../lib/tool-grants";
import { useLoad, type Load } from "../../lib/use-load";
import type { toolsTexts } from "./tools-texts";

type Texts = (typeof toolsTexts)["en"];

/** A tool a desk can be granted in a workspace. */
export interface AvailableTool {
  key: string;
  /** False for a tool server that is not running now: a run would find none of its tools. */
  running: boolean;
}

// A build without one of the reads offers nothing from it rather than a failure.
export const orNone =
  <T,>(none: T) =>
  (answer: Result<T, string>): Result<T, string> =>
    answer.status === "error" && isCommandNotFound(answer.error) ? { status: "ok", data: none } : answer;

/** The tool servers a run in `tenantId` can reach: those for every workspace, and that workspace's own. */
export function serversOpenTo<T extends Pick<McpServerEntry, "tenant_id">>(servers: readonly T[], tenantId: string | null): T[] {
  return servers.filter((server) => server.tenant_id === null || server.tenant_id === tenantId);
}

/**
 * The tools a run in `tenantId` can use once granted: the tool servers this computer runs for
 * every workspace or for this one, then the documents folders when the workspace has one. Other
 * connectors give a run nothing, so they are not offered.
 */
export function useAvailableTools(tenantId: string | null): Load<AvailableTool[]> & { retry: () => void } {
  return useLoad(async () => {
    const [servers, documents] = await Promise.all([
      commands.mcpListServers().then(orNone<McpServerEntry[]>([])),
      commands.documentsList(tenantId ?? "").then(orNone<Pick<DocumentCatalog, "roots">>({ roots: [] })),
    ]);
    if (servers.status === "error") return servers;
    if (documents.status === "error") return documents;
    const tools: AvailableTool[] = [];
    for (const server of serversOpenTo(servers.data, tenantId)) {
      const key = toolKey("mcp", server.name);
      if (key !== null && !tools.some((t) => t.key === key)) tools.push({ key, running: server.connected });
    }
    if (documents.data.roots.length > 0) tools.push({ key: LOCAL_DOCUMENTS_KEY, running: true });
    return { status: "ok" as const, data: tools };
  }, [tenantId], tenantId !== null);
}

/** What the member reads for a granted or offered key. */
export function toolName(key: string, t: Texts): string {
  if (key === LOCAL_DOCUMENTS_KEY) return t.localDocuments;
  const parts = splitToolKey(key);
  if (parts === null) return key;
  return parts.kind === "mcp" ? t.toolServer(parts.id) : parts.id;
}

/** The offered tools followed by granted ones no longer offered (so they can be withdrawn). */
export function shownTools(available: readonly AvailableTool[], granted: readonly string[]): { key: string; gone: boolean; running: boolean }[] {
  const offered = available.map((tool) => ({ key: tool.key, gone: false, running: tool.running }));
  const gone = granted.filter((key) => !available.some((tool) => tool.key === key)).map((key) => ({ key, gone: true, running: false }));
  return [...offered, ...gone];
}
