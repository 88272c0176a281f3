import { commands } from "../../generated/commands";
import { useLoad } from "../../lib/use-load";

/** Whether the member may change the workspace's KPI cards, as far as the page can tell before a save. */
export type KpiRight = "owner" | "viewer" | "unknown";

// The roster answers only a workspace's owners and refuses everyone else with this sentence.
const NOT_AN_OWNER = "admin access required";

export function kpiRightOf(roster: { status: "ok" } | { status: "error"; error: string }): KpiRight {
  if (roster.status === "ok") return "owner";
  return roster.error.includes(NOT_AN_OWNER) ? "viewer" : "unknown";
}

/** The member's right on the cards; while it is being read, and when it cannot be read, "unknown". */
export function useKpiRight(tenantId: string): KpiRight {
  const load = useLoad(async () => {
    const roster = await commands.teamMembersList(tenantId);
    return { status: "ok" as const, data: kpiRightOf(roster) };
  }, [tenantId]);
  return load.state === "ok" ? load.data : "unknown";
}
