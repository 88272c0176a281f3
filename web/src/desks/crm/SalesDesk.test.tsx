import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CrmDeal, CrmSnapshot } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { SalesDesk } from "./SalesDesk";

const HASH = "a".repeat(64);

function deal(slug: string, over: Partial<CrmDeal> = {}): CrmDeal {
  return {
    recordHash: HASH,
    slug,
    name: `Deal ${slug}`,
    account: "acme",
    contacts: [],
    sku: "",
    skuName: "",
    stage: "Lead",
    value: null,
    currency: null,
    probability: null,
    closeDate: null,
    source: "manual",
    introSource: null,
    icp: "",
    preferredLanguage: "en",
    created: "2026-11-02",
    lastTouched: null,
    nextAction: null,
    nextActionBy: null,
    lostReason: null,
    body: "",
    ...over,
  };
}

const desk = (deals: CrmDeal[]): CrmSnapshot => ({ accounts: [], contacts: [], deals, fetchedAt: "now", viewerId: "u1" });

async function show(handlers: Record<string, (args: unknown) => unknown>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <SalesDesk tenantId="t-1" tab="deals" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("the deals board", () => {
  it("shows an unquoted deal apart from a zero quote and offers no edit without a hash", async () => {
    await show({ crm_snapshot: () => desk([deal("a"), deal("b", { value: "0", currency: "EUR" }), deal("c", { recordHash: undefined, stage: "Scoping" })]) });
    const a = document.querySelector('[data-deal="a"]') as HTMLElement;
    const b = document.querySelector('[data-deal="b"]') as HTMLElement;
    const c = document.querySelector('[data-deal="c"]') as HTMLElement;
    expect(within(a).getByText("No quote yet")).toBeTruthy();
    expect(within(b).getByText("0 EUR")).toBeTruthy();
    expect(within(c).queryByText("Edit")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Other" })).getByText("Deal c")).toBeTruthy();
  });

  it.each([
    ["en", ["Lead", "Discovery", "Proposal", "Negotiation", "Closed won", "Closed lost"]],
    ["es", ["Contacto inicial", "Descubrimiento", "Propuesta", "Negociación", "Cerrada ganada", "Cerrada perdida"]],
  ] as const)("in %s names the board's stages in the member's language, each column and each choice", async (language, names) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    await show({ crm_snapshot: () => desk([deal("a")]) });
    window.localStorage.clear();
    expect([...document.querySelectorAll(".deal-column > h4")].map((h) => h.textContent)).toEqual(names);
    expect(screen.getByRole("region", { name: names[0] }).querySelector('[data-deal="a"]')).not.toBeNull();
    fireEvent.click(within(document.querySelector('[data-deal="a"]') as HTMLElement).getByRole("button", { name: language === "en" ? "Edit" : "Editar" }));
    const stage = within(document.querySelector('[data-deal="a"]') as HTMLElement).getByLabelText(language === "en" ? "Stage" : "Etapa") as HTMLSelectElement;
    // The choice reads in the member's words; what is sent stays the runtime's stage.
    expect([...stage.options].map((o) => [o.value, o.textContent])).toEqual(
      ["Lead", "Discovery", "Proposal", "Negotiation", "Closed-Won", "Closed-Lost"].map((value, i) => [value, names[i]]),
    );
  });

  it("labels the new deal's fields with words a member sees, not only for a screen reader", async () => {
    await show({ crm_snapshot: () => ({ ...desk([]), accounts: [{ slug: "acme", name: "Acme" } as CrmSnapshot["accounts"][number]] }) });
    const form = screen.getByRole("form", { name: "New deal" });
    for (const name of ["Deal name", "Company", "Value"]) {
      const control = within(form).getByLabelText(name);
      expect(form.querySelector(`label[for="${control.id}"]`)?.textContent, name).toBe(name);
    }
  });

  it("sends only the touched fields, and reads again after the record changed", async () => {
    let reads = 0;
    const bridge = await show({
      crm_snapshot: () => {
        reads += 1;
        return desk([reads === 1 ? deal("a", { value: "10", currency: "EUR" }) : deal("a", { value: "11", currency: "EUR", recordHash: "e".repeat(64) })]);
      },
      crm_deal_update: () => {
        throw "runtime error: client_changed";
      },
    });
    const card = document.querySelector('[data-deal="a"]') as HTMLElement;
    await act(async () => {
      fireEvent.click(within(card).getByText("Edit"));
      await flush(5);
    });
    fireEvent.change(within(card).getByLabelText("Value"), { target: { value: "12" } });
    fireEvent.change(within(card).getByLabelText("Currency"), { target: { value: " " } });
    await act(async () => {
      fireEvent.click(within(card).getByText("Save"));
      await flush(20);
    });
    expect(bridge.callsOf("crm_deal_update")).toEqual([
      { tenantId: "t-1", id: "a", expectedRecordHash: HASH, set: { value: "12", currency: null } },
    ]);
    expect(reads).toBe(2);
    const fresh = document.querySelector('[data-deal="a"]') as HTMLElement;
    expect(within(fresh).getByText("11 EUR")).toBeTruthy();
    expect(within(fresh).queryByLabelText("Value")).toBeNull();
    expect(within(fresh).getByRole("alert").textContent).toBe("Someone changed this record meanwhile; it was read again.");
  });
});

describe("a deal under the workspace's statuses", () => {
  it("moves by status and sends the status with the stage it names", async () => {
    const bridge = await show({
      crm_snapshot: () => ({
        ...desk([deal("a", { pipelineStatus: "Fresh" })]),
        pipeline: [
          { name: "Fresh", stage: "Lead" },
          { name: "Quote sent", stage: "Proposal" },
        ],
      }),
      crm_deal_update: () => ({ record_hash: "b".repeat(64) }),
    });
    const card = document.querySelector('[data-deal="a"]') as HTMLElement;
    expect(within(screen.getByRole("region", { name: "Fresh" })).getByText("Deal a")).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(card).getByText("Edit"));
      await flush(5);
    });
    expect(within(card).queryByLabelText("Stage")).toBeNull();
    fireEvent.change(within(card).getByLabelText("Status"), { target: { value: "Quote sent" } });
    await act(async () => {
      fireEvent.click(within(card).getByText("Save"));
      await flush(20);
    });
    expect(bridge.callsOf("crm_deal_update")).toEqual([
      { tenantId: "t-1", id: "a", expectedRecordHash: HASH, set: { stage: "Proposal", pipeline_status: "Quote sent" } },
    ]);
  });
});

describe("an inactive desk", () => {
  it("offers to turn it on and tells a member why not", async () => {
    const bridge = await show({
      crm_snapshot: () => {
        throw "runtime error: sales_not_active";
      },
      crm_activate_sales: () => {
        throw "runtime error: sales_activation_denied";
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByText("Turn on the sales desk"));
      await flush(10);
    });
    expect(bridge.callsOf("crm_activate_sales")).toEqual([{ crmTenant: "t-1" }]);
    expect(screen.getByRole("alert").textContent).toBe("Only a workspace admin may turn on the sales desk.");
  });
});
