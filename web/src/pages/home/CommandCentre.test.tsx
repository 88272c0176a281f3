import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { formatWhen } from "../../lib/format";
import { CommandCentre } from "./CommandCentre";

const coverage = (status = "complete") => ({
  source: "s",
  status,
  checked_at: "2026-12-18",
  item_count: 1,
  has_more: false,
  warning: null,
});
const attention = (over: Record<string, unknown>) => ({
  id: "att-1",
  kind: "task",
  title: "Review ENG-12",
  context: "Linear",
  why_now: "Due tomorrow",
  due_at: null,
  priority: 1,
  destination: "home",
  resource_id: "r",
  owner: null,
  href: null,
  ...over,
});
const approval = (over: Record<string, unknown>) => ({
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
  source: "calls",
  source_ref: "c",
  allowed_actions: ["confirm", "dismiss"],
  destination: "home",
  ...over,
});
const entry = (n: number) => ({
  cursor: `hc_000000000${n}`,
  actor: "Agent",
  summary: `Update ${n}`,
  detail: "",
  object_label: "L",
  object_kind: "note",
  destination: "home",
  resource_id: "r",
  status: "succeeded",
  status_text: "Done",
  source: "v",
  source_ref: "x",
  group_id: "g",
  importance: "normal",
  occurred_at: "now",
});
const centre = (over: Record<string, unknown> = {}) => ({
  contract_version: "home.command-center.v1",
  tenant_id: "acme",
  principal_bound: true,
  generated_at: "now",
  deadline_ms: 1500,
  attention: { items: [], coverage: coverage() },
  kpis: { items: [], coverage: coverage("unconfigured") },
  approvals: { items: [], coverage: coverage() },
  activity: { items: [], coverage: coverage(), seen_state: "first_visit", next_cursor: null, unseen_count: null },
  ...over,
});

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <CommandCentre tenantId="acme" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("Home command centre", () => {
  it("asks for the viewed workspace's first page and shows each section's empty state", async () => {
    const bridge = await mount({ home_command_center: () => centre() });
    expect(bridge.callsOf("home_command_center")).toEqual([{ tenantId: "acme", activityCursor: null, activityLimit: 10 }]);
    expect(screen.getByText("Nothing needs your attention right now.")).toBeTruthy();
    expect(screen.getByText("No KPI cards yet. Choose up to five in Settings.")).toBeTruthy();
    expect(screen.getByText("Nothing is waiting for your decision.")).toBeTruthy();
    expect(screen.getByText("No activity yet.")).toBeTruthy();
  });

  it.each([
    ["en", "Done", "Failed", "At risk", "Calls"],
    ["es", "Hecho", "Falló", "En riesgo", "Llamadas"],
  ] as const)("in %s words states and due days itself, not with the runtime's English", async (language, done, failed, atRisk, calls) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const kpi = { id: "mrr", label: "Monthly revenue", value: "1", unit: "", period: "monthly", target: null, direction: "higher", delta: null, trend: "up",
      status: "at_risk", status_text: "Reported", freshness: "current", freshness_text: "today", driver: null, observed_at: "now", source: "s", destination: "sales" };
    await mount({
      home_command_center: () =>
        centre({
          attention: {
            items: [
              attention({ id: "d", due_at: "2026-12-19" }),
              attention({ id: "n", why_now: "Blocked on review", context: "Calls" }),
              attention({ id: "f", context: "Pricing review" }),
            ],
            coverage: coverage(),
          },
          kpis: { items: [kpi], coverage: coverage() },
          activity: { items: [entry(1), { ...entry(2), status: "failed", status_text: "Failed" }], coverage: coverage(), seen_state: "first_visit", next_cursor: null, unseen_count: null },
        }),
    });
    expect(screen.getByTestId("activity-hc_0000000001").textContent).toContain(done);
    expect(screen.getByTestId("activity-hc_0000000002").textContent).toContain(failed);
    expect(screen.getByTestId("kpi-mrr").textContent).toContain(atRisk);
    expect(screen.getByTestId("kpi-mrr").textContent).not.toContain("Reported");
    expect(screen.getByTestId("attention-d").textContent).not.toContain("Due tomorrow");
    expect(screen.getByTestId("attention-n").textContent).toContain("Blocked on review");
    // A context naming a source reads in the member's language; the runtime's own words stay as they came.
    expect(screen.getByTestId("attention-n").textContent).toContain(calls);
    expect(screen.getByTestId("attention-f").textContent).toContain("Pricing review");
    window.localStorage.clear();
  });

  it.each([["en"], ["es"]] as const)("in %s lays each activity out as a row: state icon, what, who, state word and when", async (language) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const at = "2026-12-18T10:00:00.123456789Z";
    await mount({
      home_command_center: () =>
        centre({
          activity: { items: [{ ...entry(1), occurred_at: at }, { ...entry(2), status: "failed", occurred_at: at }], coverage: coverage(), seen_state: "first_visit", next_cursor: null, unseen_count: null },
        }),
    });
    const done = screen.getByTestId("activity-hc_0000000001");
    expect(done.querySelector(".list-row-lead[data-tone='success'] svg")).not.toBeNull();
    expect(done.querySelector(".list-row-title")?.textContent).toBe("Update 1");
    expect(done.querySelector(".list-row-detail")?.textContent).toBe("Agent");
    const time = done.querySelector("time");
    expect(time?.getAttribute("dateTime")).toBe(at);
    expect(time?.textContent).toBe(formatWhen(at, language));
    expect(done.textContent).not.toContain("2026-12-18T");
    const failed = screen.getByTestId("activity-hc_0000000002");
    expect(failed.querySelector(".list-row-lead[data-tone='danger']")).not.toBeNull();
    expect(failed.querySelector(".badge-danger")?.textContent).toBe(language === "en" ? "Failed" : "Falló");
    window.localStorage.clear();
  });

  it("shows an error with Try again, and reads again when asked", async () => {
    let calls = 0;
    await mount({
      home_command_center: () => {
        calls += 1;
        if (calls === 1) throw "runtime error: Home command center is unreachable";
        return centre();
      },
    });
    // Home's read that got no answer says the workspace's service is out of reach, as every page does.
    expect(screen.getByText("Velmoria could not reach your workspace's service. Check your connection, then try again.")).toBeTruthy();
    fireEvent.click(screen.getByText("Try again"));
    await act(() => flush(20));
    expect(screen.getByText("Nothing needs your attention right now.")).toBeTruthy();
  });

  it("names an owner only when the source does, and opens only https links of external rows", async () => {
    const bridge = await mount({
      home_command_center: () =>
        centre({
          attention: {
            items: [
              attention({ id: "a", owner: "Ana", destination: "external", href: "https://linear.app/x/ENG-12" }),
              attention({ id: "b", destination: "external", href: "http://plain.example/ENG-13" }),
              attention({ id: "c", destination: "home", href: "https://elsewhere.example" }),
            ],
            coverage: coverage(),
          },
        }),
      open_external_url: () => null,
    });
    expect(screen.getByTestId("attention-a").textContent).toContain("Owner: Ana");
    expect(screen.getByTestId("attention-b").textContent).not.toContain("Owner");
    expect(screen.queryByTestId("attention-b")?.querySelector("button")).toBeNull();
    expect(screen.queryByTestId("attention-c")?.querySelector("button")).toBeNull();
    fireEvent.click(screen.getByTestId("attention-a").querySelector("button") as HTMLButtonElement);
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://linear.app/x/ENG-12" }]);
  });

  it("says when a row is due as a day, never the raw date", async () => {
    await mount({
      home_command_center: () => centre({ attention: { items: [attention({ id: "d", due_at: "2031-03-14" })], coverage: coverage() } }),
    });
    const row = screen.getByTestId("attention-d").textContent ?? "";
    expect(row).toContain("Due Mar 14, 2031");
    expect(row).not.toContain("2031-03-14");
  });

  it("shows KPI cards and says honestly when readings are missing", async () => {
    await mount({
      home_command_center: () =>
        centre({
          kpis: {
            items: [
              {
                id: "mrr",
                label: "Monthly revenue",
                value: "42,300",
                unit: "usd",
                period: "monthly",
                target: "50000",
                direction: "higher",
                delta: "+3%",
                trend: "up",
                status: "on_track",
                status_text: "On track",
                freshness: "current",
                freshness_text: "today",
                driver: null,
                observed_at: "now",
                source: "observation_api",
                destination: "sales",
              },
            ],
            coverage: coverage("partial"),
          },
        }),
    });
    expect(screen.getByTestId("kpi-mrr").textContent).toContain("42,300 USD");
    // The target reads like the figure: grouped for the language, with the figure's unit.
    expect(screen.getByTestId("kpi-mrr").textContent).toContain("Target 50,000 USD");
    // Name, figure, change, status and target each in an element of its own, so none runs into the next.
    const card = screen.getByTestId("kpi-mrr");
    const own = (text: string) => [...card.querySelectorAll("*")].some((el) => el.textContent?.trim() === text);
    for (const part of ["Monthly revenue", "+3%", "On track", "Target 50,000 USD"]) expect(own(part), part).toBe(true);
    expect(card.querySelector(".kpi-value")?.textContent).toBe("42,300 USD");
    expect(
      screen.getByText(
        "Values appear after a connected KPI feed reports this metric. Velmoria never fills the gap with sample data.",
      ),
    ).toBeTruthy();
  });

  describe("after a failed read", () => {
    const mrr = { id: "mrr", label: "Monthly revenue", value: "1", unit: "", period: "monthly", target: null, direction: "higher", delta: null, trend: "up",
      status: "on_track", status_text: "On track", freshness: "current", freshness_text: "today", driver: null, observed_at: "now", source: "observation_api", destination: "sales" };
    const setUp = { tenant_id: "acme", revision: 1, metrics: [{ id: "mrr", label: "Monthly revenue" }, { id: "churn", label: "Churn" }] };
    const down = "runtime unreachable: error sending request";
    it.each([
      ["the whole page and its card list failed", true],
      ["only the card list failed", false],
    ])("Try again brings the set-up cards back when %s", async (_, pageFailed) => {
      let online = false;
      const bridge = await mount({
        home_command_center: () => {
          if (pageFailed && !online) throw down;
          return centre({ kpis: { items: [mrr], coverage: coverage("partial") } });
        },
        home_kpi_config_get: () => {
          if (!online) throw "runtime error: runtime returned 503: upstream";
          return setUp;
        },
      });
      expect(screen.queryByTestId("kpi-churn")).toBeNull();
      online = true;
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await act(() => flush(20));
      expect([...document.querySelectorAll(".kpi-label")].map((el) => el.textContent)).toEqual(["Monthly revenue", "Churn"]);
      expect(bridge.callsOf("home_kpi_config_get")).toHaveLength(2);
      expect(screen.queryByRole("alert")).toBeNull();
    });
  });

  it.each([
    ["an owner", () => [], true],
    ["a member who is not an owner", () => {
      throw "runtime error: admin access required";
    }, false],
  ])("lets %s edit the cards from Home and shows the saved set", async (_, roster, edits) => {
    let saved: { metrics: { id: string; label: string }[] } = { metrics: [{ id: "mrr", label: "Monthly revenue" }] };
    const bridge = await mount({
      team_members_list: roster,
      home_command_center: () => centre({ kpis: { items: [], coverage: coverage("partial") } }),
      home_kpi_config_get: () => ({ tenant_id: "acme", revision: 1, ...saved }),
      home_kpi_config_put: (args) => {
        saved = (args as { config: typeof saved }).config;
        return { ...saved, revision: 2 };
      },
    });
    const edit = screen.queryByRole("button", { name: "Edit cards" });
    expect(edit !== null).toBe(edits);
    if (!edit) return;
    fireEvent.click(edit);
    await act(() => flush(20));
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "MRR" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => flush(20));
    expect(bridge.callsOf("home_kpi_config_put")).toHaveLength(1);
    expect(screen.getByTestId("kpi-mrr").textContent).toContain("MRR");
  });

  it.each([
    ["the set-up read", { metrics: [{ id: "mrr", label: "Monthly revenue" }, { id: "churn", label: "Churn" }] }, ["Monthly revenue", "Churn"]],
    ["no set-up read", null, ["Monthly revenue"]],
  ])("names a set-up card its feed has not reported yet, with %s", async (_, config, labels) => {
    const mrr = { id: "mrr", label: "Monthly revenue", value: "1", unit: "", period: "monthly", target: null, direction: "higher", delta: null, trend: "up",
      status: "on_track", status_text: "On track", freshness: "current", freshness_text: "today", driver: null, observed_at: "now", source: "observation_api", destination: "sales" };
    await mount({
      home_command_center: () => centre({ kpis: { items: [mrr], coverage: coverage("partial") } }),
      home_kpi_config_get: () => {
        if (!config) throw "runtime error: runtime returned 503: upstream";
        return { tenant_id: "ws1", revision: 1, ...config };
      },
    });
    expect([...document.querySelectorAll(".kpi-label")].map((el) => el.textContent)).toEqual(labels);
    if (config) expect(screen.getByTestId("kpi-churn").textContent).toBe("ChurnNo reading yet");
    else expect(screen.queryByTestId("kpi-churn")).toBeNull();
  });

  it.each([
    ["en", "42,300 USD", "+3.1%", "1,250.5 USD", "Target 50,000 USD"],
    ["es", "42.300 USD", "+3,1\u00a0%", "1250,5 USD", "Objetivo 50.000 USD"],
  ] as const)("in %s writes the runtime's English figures and changes as the language writes numbers", async (language, value, delta, plain, target) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const kpi = (id: string, over: Record<string, unknown>) => ({ id, label: id, value: "1", unit: "usd", period: "monthly", target: null, direction: "higher", delta: null,
      trend: "up", status: "on_track", status_text: "On track", freshness: "current", freshness_text: "today", driver: null, observed_at: "now", source: "s", destination: "sales", ...over });
    await mount({
      home_command_center: () =>
        centre({
          kpis: {
            items: [
              kpi("mrr", { value: "42,300", delta: "+3.1%", target: "50000" }),
              kpi("avg", { value: "1250.5" }),
              kpi("word", { value: "about 40k", delta: "up a bit", unit: "" }),
            ],
            coverage: coverage(),
          },
        }),
    });
    const card = (id: string) => screen.getByTestId(`kpi-${id}`);
    expect(card("mrr").querySelector(".kpi-value")?.textContent).toBe(value);
    expect(card("mrr").querySelector(".kpi-delta")?.textContent).toBe(delta);
    expect(card("mrr").textContent).toContain(target);
    expect(card("avg").querySelector(".kpi-value")?.textContent).toBe(plain);
    // Text that is not a plain number is the runtime's own and reads as it came.
    expect(card("word").querySelector(".kpi-value")?.textContent?.trim()).toBe("about 40k");
    expect(card("word").querySelector(".kpi-delta")?.textContent).toBe("up a bit");
    window.localStorage.clear();
  });

  it("offers only the allowed actions and files an approval as its real kind, else its coarse kind", async () => {
    let items = [
      approval({ id: "a1", actionable_kind: "idea", object_kind: "proposal" }),
      approval({ id: "a2", capture_id: "cap-a2", item_id: "item-a2", object_kind: "decision", allowed_actions: ["dismiss"] }),
    ];
    const bridge = await mount({
      home_command_center: () => centre({ approvals: { items, coverage: coverage() } }),
      home_confirm_approval: () => {
        items = items.slice(1);
        return null;
      },
    });
    expect(screen.getByTestId("approval-a2").textContent).not.toContain("File as");
    expect(screen.getByTestId("approval-a2").textContent).toContain("Dismiss");
    fireEvent.click(screen.getByText("File as idea"));
    await act(() => flush(20));
    expect(bridge.callsOf("home_confirm_approval")).toEqual([
      { tenantId: "acme", captureId: "cap-a1", itemId: "item-a1", destination: "idea" },
    ]);
    expect(bridge.callsOf("home_command_center").length).toBe(2);
    expect(screen.queryByTestId("approval-a1")).toBeNull();
  });

  it.each([
    ["en", "File as idea", "Dismiss"],
    ["es", "Guardar como idea", "Descartar"],
  ] as const)("in %s lays each approval out as a row: icon, what, its consequence, then the actions", async (language, fileAs, dismiss) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    await mount({
      home_command_center: () => centre({ approvals: { items: [approval({ id: "a1", actionable_kind: "idea" })], coverage: coverage() } }),
    });
    const row = screen.getByTestId("approval-a1");
    expect(row.classList.contains("list-row")).toBe(true);
    expect(row.querySelector(".list-row-lead svg")).not.toBeNull();
    expect(row.querySelector(".list-row-title")?.textContent).toBe("Send the pricing sheet");
    expect(row.querySelector(".list-row-detail")?.textContent).toBe("Filed for the team");
    const actions = [...(row.querySelector(".list-row-trail")?.querySelectorAll("button") ?? [])].map((b) => b.textContent);
    expect(actions).toEqual([fileAs, dismiss]);
    window.localStorage.clear();
  });

  it("pages activity by next_cursor and marks the newest entry seen", async () => {
    let unseen = 2;
    const bridge = await mount({
      home_command_center: (args) => {
        const cursor = (args as { activityCursor: string | null }).activityCursor;
        return centre({
          activity: {
            items: cursor ? [entry(1)] : [entry(3), entry(2)],
            coverage: coverage(),
            seen_state: "established",
            next_cursor: cursor ? null : "hc_0000000002",
            unseen_count: unseen,
          },
        });
      },
      home_mark_activity_seen: () => {
        unseen = 0;
        return null;
      },
    });
    expect(screen.getByTestId("activity-unseen").textContent).toBe("2 new");
    fireEvent.click(screen.getByText("Mark seen"));
    await act(() => flush(20));
    expect(bridge.callsOf("home_mark_activity_seen")).toEqual([{ tenantId: "acme", cursor: "hc_0000000003" }]);
    expect(screen.queryByTestId("activity-unseen")).toBeNull();
    fireEvent.click(screen.getByText("Older"));
    await act(() => flush(20));
    expect(bridge.callsOf("home_command_center").at(-1)).toEqual({
      tenantId: "acme",
      activityCursor: "hc_0000000002",
      activityLimit: 10,
    });
    expect(screen.getByTestId("activity-hc_0000000001")).toBeTruthy();
  });
});
