import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { KpiEditor } from "./KpiSettings";
import { KPI_FEEDS } from "./kpi-feeds";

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

async function mount(handlers: Record<string, Handler>, approvals = false) {
  const bridge = installBridge({ home_command_center: () => centre, team_members_list: () => [], ...handlers });
  render(
    <LocaleProvider>
      <KpiEditor tenantId="acme" approvals={approvals} />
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
      {
        tenantId: "acme",
        config: {
          tenant_id: "acme",
          revision: 1,
          metrics: [{ ...binding("mrr"), label: "Pipeline", unit: "usd", period: "monthly" }],
        },
      },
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

describe("the KPI feed picker", () => {
  it("names the feeds and never shows their keys", async () => {
    await mount({ home_kpi_config_get: () => config(0) });
    fireEvent.click(screen.getByText("Add a card"));
    const picker = screen.getByLabelText("Feed") as HTMLSelectElement;
    const shown = [...picker.options].map((o) => o.textContent ?? "");
    expect(shown).toContain("Monthly recurring revenue");
    expect(shown).toContain("Customer churn");
    for (const key of KPI_FEEDS.map((f) => f.key)) expect(shown).not.toContain(key);
    expect(screen.getByTestId("kpi-card-0").textContent).not.toMatch(/\b(mrr|observation_api|usd)\b/);
  });

  it("binds the feed picked with its unit, period and direction, and keeps a label the member wrote", async () => {
    const bridge = await mount({
      home_kpi_config_get: () => config(0),
      home_kpi_config_put: (args) => ({ ...(args as { config: object }).config, revision: 2 }),
    });
    fireEvent.click(screen.getByText("Add a card"));
    fireEvent.change(screen.getByLabelText("Feed"), { target: { value: "churn" } });
    expect((screen.getByLabelText("Label") as HTMLInputElement).value).toBe("Customer churn");
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "Lost accounts" } });
    fireEvent.change(screen.getByLabelText("Feed"), { target: { value: "win_rate" } });
    fireEvent.click(screen.getByText("Save"));
    await act(() => flush(20));
    const sent = (bridge.callsOf("home_kpi_config_put")[0] as { config: { metrics: object[] } }).config.metrics;
    expect(sent).toEqual([{ ...binding("win_rate"), label: "Lost accounts", unit: "percent", period: "quarterly" }]);
  });

  it("lays each card out as labelled fields in the form grid, every control under its own label", async () => {
    await mount({ home_kpi_config_get: () => config(1) });
    const card = screen.getByTestId("kpi-card-0");
    const controls = [...card.querySelectorAll("input, select")];
    expect(controls.length).toBe(6);
    for (const control of controls) {
      // A field of the grid, its label a sibling above the control rather than words run into it.
      const field = control.parentElement as HTMLElement;
      expect(field.matches(".form-grid > .field"), control.id).toBe(true);
      expect(field.querySelector(`label[for="${control.id}"]`), control.id).not.toBeNull();
      expect(control.closest("label"), control.id).toBeNull();
    }
    for (const name of ["Feed", "Label", "Unit", "Period", "Target (optional)", "Better when"]) expect(within(card).getByLabelText(name)).toBeTruthy();
  });

  it("offers a feed to one card only, and shows a key set up elsewhere without naming it", async () => {
    await mount({ home_kpi_config_get: () => ({ ...config(0), metrics: [binding("mrr"), binding("legacy_key")] }) });
    const second = screen.getByTestId("kpi-card-1");
    const options = [...within(second).getByLabelText<HTMLSelectElement>("Feed").options];
    expect(options[0].textContent).toBe("A feed set up outside this list");
    expect(options.find((o) => o.value === "mrr")?.disabled).toBe(true);
    expect(second.textContent).not.toContain("legacy_key");
    fireEvent.click(screen.getByText("Add a card"));
    expect(within(screen.getByTestId("kpi-card-2")).getByLabelText<HTMLSelectElement>("Feed").value).toBe("arr");
  });

  it("previews the draft as Home will show it, with the reading a feed has and the honest gap where it has none", async () => {
    const reading = { id: "mrr", label: "Old", value: "42,300", unit: "usd", period: "monthly", target: null, direction: "higher", delta: null, trend: "up", status: "on_track", status_text: "Reported", freshness: "current", freshness_text: "Updated today", driver: null, observed_at: "2026-01-01T00:00:00Z", source: "observation_api", destination: "kpi_settings" };
    await mount({
      home_command_center: () => ({ ...centre, kpis: { ...centre.kpis, items: [reading] } }),
      home_kpi_config_get: () => ({ ...config(0), metrics: [{ ...binding("mrr"), unit: "usd" }, binding("churn")] }),
    });
    fireEvent.change(within(screen.getByTestId("kpi-card-0")).getByLabelText("Label"), { target: { value: "Revenue this month" } });
    const tile = screen.getByTestId("kpi-preview-mrr");
    expect(tile.textContent).toContain("Revenue this month");
    expect(tile.textContent).toContain("42,300 · US dollars");
    expect(screen.getByTestId("kpi-preview-churn").textContent).toContain("Velmoria never fills the gap with sample data.");
  });
});

describe("the preview's figures", () => {
  it.each([
    ["en", "42,300 · US dollars", "Target 50,000 USD", "Target 12.5"],
    ["es", "42.300 · Dólares estadounidenses", "Objetivo 50.000 USD", "Objetivo 12,5"],
  ] as const)("in %s writes the reading and the target as the language writes numbers, with the unit", async (language, value, target, plainTarget) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const reading = { id: "mrr", label: "Old", value: "42,300", unit: "usd", period: "monthly", target: null, direction: "higher", delta: null, trend: "up", status: "on_track", status_text: "Reported", freshness: "current", freshness_text: "Updated today", driver: null, observed_at: "2026-01-01T00:00:00Z", source: "observation_api", destination: "kpi_settings" };
    try {
      await mount({
        home_command_center: () => ({ ...centre, kpis: { ...centre.kpis, items: [reading] } }),
        home_kpi_config_get: () => ({ ...config(0), metrics: [{ ...binding("mrr"), unit: "usd", target: "50000" }, { ...binding("churn"), target: "12.5" }] }),
      });
      const tile = screen.getByTestId("kpi-preview-mrr");
      expect(tile.textContent).toContain(value);
      expect(tile.textContent).toContain(target);
      expect(screen.getByTestId("kpi-preview-churn").textContent).toContain(plainTarget);
    } finally {
      window.localStorage.clear();
    }
  });
});

describe("who may change the cards", () => {
  it.each([
    ["an owner, whom the roster answers", () => [], true, false],
    [
      "a member, whom the roster refuses",
      () => {
        throw "runtime error: admin access required for team members";
      },
      false,
      true,
    ],
    [
      "anyone while the roster cannot be read, the save deciding",
      () => {
        throw "runtime error: team members are unreachable";
      },
      true,
      false,
    ],
  ])("%s", async (_, roster, editable, banner) => {
    const bridge = await mount({ home_kpi_config_get: () => config(1), team_members_list: roster });
    expect(bridge.callsOf("team_members_list")).toEqual([{ tenantId: "acme" }]);
    expect((screen.getByTestId("kpi-card-0") as HTMLFieldSetElement).disabled).toBe(!editable);
    expect(screen.queryByText("Save") !== null).toBe(editable);
    expect(screen.queryByText("Add a card") !== null).toBe(editable);
    expect(screen.queryByText("Only a workspace owner can change these cards. You can see them here.") !== null).toBe(banner);
    expect(bridge.callsOf("home_kpi_config_put")).toEqual([]);
  });

  describe("the approvals beside the preview", () => {
    const waiting = {
      id: "a1",
      capture_id: "cap-a1",
      item_id: "item-a1",
      version: "1",
      object_kind: "task",
      actionable_kind: null,
      title: "Send the pricing sheet",
      consequence: "Filed for the team",
      requester: "R",
      owner: "O",
      requested_at: null,
      due_at: null,
      expires_at: null,
      why_now: "W",
      allowed_actions: ["confirm", "dismiss"],
    };
    const withApproval = () => ({ ...centre, approvals: { ...centre.approvals, items: [waiting] } });

    it.each([
      ["Confirm", "home_confirm_approval", { tenantId: "acme", captureId: "cap-a1", itemId: "item-a1", destination: "todo" }],
      ["Dismiss", "home_dismiss_approval", { tenantId: "acme", captureId: "cap-a1", itemId: "item-a1" }],
    ])("%s one and read Home again", async (button, command, args) => {
      const bridge = await mount({ home_kpi_config_get: () => config(1), home_command_center: withApproval, [command]: () => null }, true);
      expect(screen.getByText("Also waiting for your decision on Home")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: button === "Confirm" ? /File as|Confirm/ : button }));
      await act(() => flush(20));
      expect(bridge.callsOf(command)).toEqual([args]);
      expect(bridge.callsOf("home_command_center").length).toBe(2);
    });

    it("are not shown where Home itself is on screen", async () => {
      await mount({ home_kpi_config_get: () => config(1), home_command_center: withApproval });
      expect(screen.queryByText("Also waiting for your decision on Home")).toBeNull();
      expect(screen.queryByText("Send the pricing sheet")).toBeNull();
    });
  });
});
