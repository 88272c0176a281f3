import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import type { Scope } from "../shell/scope-model";
import { flush, installBridge } from "../test/fake-bridge";
import SettingsKpisPage from "./SettingsKpisPage";

const acme: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };
const personal: Scope = { id: "me", name: "Ana's space", type: "personal", provisioned: true };
const practice: Scope = { id: "pen", name: "Pen", type: "practice", purpose: "writing", provisioned: true };
const master: Scope = { id: "master", name: "All workspaces", type: "master", provisioned: true };

const scope = { current: acme as Scope | null, scopes: [acme] as Scope[], setCurrent: vi.fn(async (_id: string) => true) };
vi.mock("../shell/scope", () => ({
  useScope: () => scope,
  useScopeName: () => (s: Scope) => s.name,
}));

async function mount(current: Scope, scopes: Scope[]) {
  scope.current = current;
  scope.scopes = scopes;
  const bridge = installBridge({
    home_kpi_config_get: () => ({ tenant_id: "acme", revision: 1, metrics: [] }),
    team_members_list: () => [],
    home_command_center: () => {
      throw "runtime error: not read in this test";
    },
  });
  render(
    <LocaleProvider>
      <SettingsKpisPage />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("the KPI settings page by workspace", () => {
  it("in a company workspace edits that workspace's cards", async () => {
    const bridge = await mount(acme, [acme, personal]);
    expect(bridge.callsOf("home_kpi_config_get")).toEqual([{ tenantId: "acme" }]);
    expect(screen.queryByTestId("kpis-company-only")).toBeNull();
  });

  it.each([
    ["the private workspace", personal],
    ["a writing practice", practice],
    ["the all-workspaces view", master],
  ])("from %s says the cards live in a company workspace and offers it", async (_, current) => {
    scope.setCurrent.mockClear();
    const bridge = await mount(current, [master, acme, personal, practice]);
    expect(bridge.callsOf("home_kpi_config_get")).toEqual([]);
    expect(screen.getByTestId("kpis-company-only").textContent).toContain("Home KPI cards belong to a company workspace. Open one");
    fireEvent.click(screen.getByRole("button", { name: "Open Acme" }));
    expect(scope.setCurrent).toHaveBeenCalledWith("acme");
  });

  it("says so when there is no company workspace to open", async () => {
    const bridge = await mount(personal, [personal]);
    expect(bridge.callsOf("home_kpi_config_get")).toEqual([]);
    expect(screen.getByText("Home KPI cards belong to a company workspace, and this computer has none yet.")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });
});
