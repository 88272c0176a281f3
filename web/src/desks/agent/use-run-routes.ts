import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound, mapOk } from "../../lib/ipc";
import { useLoad, type Load } from "../../lib/use-load";
import { choiceTexts } from "./choice-texts";
import { routeOptions, type RouteOption } from "./route-options";

const dataOf = <T>(load: Load<T>): T | null => (load.state === "ok" ? load.data : null);

/**
 * The accounts a desk's run may go to in this workspace, read once per workspace. Each list is
 * read on its own: one that fails leaves the others offered.
 */
export function useRunRoutes(tenantId: string | null, company: boolean, enabled: boolean) {
  const t = useTexts(choiceTexts);
  const on = enabled && tenantId !== null;
  const tenant = tenantId ?? "";
  const claude = useLoad(() => commands.claudeAccountsList(tenant), [tenant], on);
  const codex = useLoad(() => commands.codexAccountsList(tenant), [tenant], on);
  const workspaceKeys = useLoad(() => commands.byokList(tenant), [tenant], on);
  const ownKeys = useLoad(async () => mapOk(await commands.byokPrincipalAccountsList(tenant), (r) => r.accounts), [tenant], on);
  const presets = useLoad(() => commands.detectClis(), [], on);
  const loads = [claude, codex, workspaceKeys, ownKeys, presets];
  const options: RouteOption[] = routeOptions(
    { claude: dataOf(claude), codex: dataOf(codex), workspaceKeys: dataOf(workspaceKeys), ownKeys: dataOf(ownKeys), presets: dataOf(presets) },
    tenant,
    company,
    t,
  );
  return {
    options,
    settled: loads.every((l) => l.state === "ok" || l.state === "error"),
    // A list this version does not serve is simply not offered.
    partial: loads.some((l) => l.state === "error" && !isCommandNotFound(l.error)),
  };
}
