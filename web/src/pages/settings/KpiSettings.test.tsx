import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { KpiEditor } from "./KpiSettings";

const binding = (id: string) => ({
  id,
  label: id.toUpperCase(),
  source: "observation_api",
  metric: "value",
  unit: "number",
  period: "current",
  target: null,
  direction: "higher",
  destination: "kpi_settings",
});
const config = (n: number, revision = 1) => ({
  tenant_id: "acme",
  revision,
  metrics: Array.from({ length: n }, (_, i) => binding(`m${i + 1}`)),
});
const centre = {
  contract_version: "home.command-center.v1",
  tenant_id: "acme",
  principal_bound: true,
  generated_at: "now",
  deadline_ms: 1,
  attention: { items: [], coverage: { source: "s", status: "complete", checked_at: "", item_count: 0, has_more: false, warning: null } },
  kpis: { items: [], coverage: { source: "s", status: "unconfigured", checked_at: "", item_count: 0, has_more: false, warning: null } },
  approvals: { items: [], coverage: { source: "s", status: "complete", checked_at: "", item_count: 0, has_more: false, warning: null } },
  activity: {
    items: [],
    coverage: { source: "s", status: "complete", checked_at: "", item_count: 0, has_more: false, warning: null },
    seen_state: "first_visit",
    next_cursor: null,
    unseen_count: null,
  },
};

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge({ home_command_center: () => centre, ...handlers });
  render(
    <LocaleProvider>
      <KpiEditor tenantId="acme" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("KPI settings", () => {
  it("refuses a sixth card with the limit sentence", async () => {
    await mount({ home_kpi_config_get: () => config(5) });
    fireEvent.click(screen.getByText("Add a card"));
    expect(screen.getByTestId("kpi-notice").textContent).toBe("You’ve reached the limit of five. Remove one to add another.");
    expect(screen.queryByTestId("kpi-card-5")).toBeNull();
  });

  it("saves the whole configuration with its revision and previews it on Home", async () => {
    const bridge = await mount({
      home_kpi_config_get: () => config(0),
      home_kpi_config_put: (args) => ({ ...(args as { config: object }).config, revision: 2 }),
    });
    fireEvent.click(screen.getByText("Add a card"));
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "Pipeline" } });
    fireEvent.click(screen.getByText("Save"));
    await act(() => flush(20));
    expect(bridge.callsOf("home_kpi_config_put")).toEqual([
      { tenantId: "acme", config: { tenant_id: "acme", revision: 1, metrics: [{ ...binding("metric-1"), label: "Pipeline" }] } },
    ]);
    expect(screen.getByText("Saved.")).toBeTruthy();
    expect(bridge.callsOf("home_command_center").length).toBe(2);
  });

  it("offers a reload after a conflict", async () => {
    let reads = 0;
    await mount({
      home_kpi_config_get: () => config(1, ++reads),
      home_kpi_config_put: () => {
        throw "runtime error: home_kpi_revision_conflict: Home KPI settings changed elsewhere";
      },
    });
    fireEvent.click(screen.getByText("Save"));
    await act(() => flush(20));
    expect(screen.getByText("Someone changed these cards while you were editing.")).toBeTruthy();
    fireEvent.click(screen.getByText("Reload"));
    await act(() => flush(20));
    expect(reads).toBe(2);
  });

  it("turns read-only when only an owner may change the cards", async () => {
    await mount({
      home_kpi_config_get: () => config(1),
      home_kpi_config_put: () => {
        throw "runtime error: home_kpi_settings_forbidden: only a workspace owner can change Home metrics";
      },
    });
    fireEvent.click(screen.getByText("Save"));
    await act(() => flush(20));
    expect(screen.getByText("Only a workspace owner can change these cards.")).toBeTruthy();
    expect(screen.queryByText("Save")).toBeNull();
    expect((screen.getByTestId("kpi-card-0") as HTMLFieldSetElement).disabled).toBe(true);
  });
});
