import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import type { TenantSummary } from "../../lib/backend";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";

const tenant = (id: string, label: string, over: Partial<TenantSummary> = {}): TenantSummary => ({
  tenant_id: id,
  label,
  created_at: "2025-01-01T00:00:00Z",
  is_active: false,
  purpose: null,
  is_default_personal: false,
  personal_access_mode: null,
  personal_account_email: null,
  ...over,
});
const coverage = { source: "s", status: "complete", checked_at: "2026-12-18", item_count: 0, has_more: false, warning: null };
const centre = () => ({
  contract_version: "home.command-center.v1",
  tenant_id: "norv",
  principal_bound: true,
  generated_at: "now",
  deadline_ms: 1500,
  attention: { items: [], coverage },
  kpis: { items: [], coverage: { ...coverage, status: "unconfigured" } },
  approvals: { items: [], coverage },
  activity: { items: [], coverage, seen_state: "first_visit", next_cursor: null, unseen_count: null },
});
const acme = tenant("acme", "Acme", { is_active: true });
const norv = tenant("norv", "Norv");

async function home(handlers: Record<string, Handler>) {
  window.history.replaceState(null, "", "/");
  const bridge = installBridge({
    auth_any_usable_session: () => true,
    client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
    tenant_list: () => [acme],
    tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
    tenant_switch: (args) => ({ tenant_id: (args as { tenantId: string }).tenantId }),
    auth_current_user: () => ({ user_id: "u", email: "ana@acme.io", organization_id: "org_1" }),
    auth_sign_in_state: () => "signed_in",
    team_my_teammates: () => null,
    peek_pending_deep_link_nav: () => null,
    personal_priorities_fetch: () => {
      throw "personal_access:v1:unlock";
    },
    personal_priority_goals_list: () => {
      throw "personal_access:v1:unlock";
    },
    ...handlers,
  });
  render(<App />);
  await screen.findByRole("heading", { name: "Home", level: 1 });
  await act(() => flush(20));
  return bridge;
}

beforeEach(() => window.localStorage.clear());

describe("Home by scope", () => {
  it("a company workspace points to the personal sections instead of their refusal", async () => {
    const bridge = await home({});
    expect(screen.getByTestId("personal-elsewhere").textContent).toMatch(/You have none yet/);
    expect(screen.queryByText(/personal_access/)).toBeNull();
    expect(screen.queryByRole("heading", { name: "Goals" })).toBeNull();
    expect(bridge.callsOf("personal_priorities_fetch")).toEqual([]);
    expect(screen.getByRole("heading", { name: "Your AI accounts" })).toBeTruthy();
  });

  it("the all-workspaces scope, the default with two workspaces, lists them and opens one", async () => {
    const bridge = await home({ tenant_list: () => [acme, norv], home_command_center: centre });
    const list = screen.getByTestId("master-home");
    expect(screen.queryByText("Choose a workspace to see its command centre.")).toBeNull();
    // Each workspace's summary arrives with its own command centre, after the list.
    expect((await within(list).findByTestId("summary-norv")).textContent).toBe(
      "Nothing needs your attention · nothing waits for your decision",
    );
    fireEvent.click(within(list).getByRole("button", { name: "Open Norv" }));
    await waitFor(() => expect(bridge.callsOf("tenant_switch")).toContainEqual({ tenantId: "norv" }));
    expect(await screen.findByTestId("personal-elsewhere")).toBeTruthy();
  });

  it("the Private placeholder offers to turn the private workspace on", async () => {
    window.localStorage.setItem("velmoria.studio.active-scope-id", JSON.stringify("private"));
    const bridge = await home({});
    expect(screen.getByRole("heading", { name: "Turn on your private workspace" })).toBeTruthy();
    expect(bridge.callsOf("home_command_center")).toEqual([]);
    expect(screen.queryByText(/no token in keychain|scope_access/)).toBeNull();
  });
});
