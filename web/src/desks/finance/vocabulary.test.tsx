import { cleanup, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { DealsPanel, StampPanel } from "./CompanyRecords";

const deal = (sha8: string, name: string, status: string) => ({
  sha8,
  body: "",
  frontmatter: {
    deal_id: `d-${sha8}`, deal_name: name, deal_type: "m-and-a-buy", status, deal_lead: "", counterparty_id: "", materiality: "material",
    target_close_date: null, actual_close_date: null, deal_size_usd: null, audit_evidence_attached: null,
  },
});
const deals = { finance_deal_list: () => ({ tenant_id: "acme", type: "deal", items: [deal("ab12cd34", "Harbor buyout", "pipeline")], total: 1, limit: 100, offset: 0 }) };

async function mount(node: React.ReactNode, language: "en" | "es") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  installBridge({ ...deals, finance_evidence_list: () => ({ tenant_id: "acme", type: "evidence", items: [], total: 0, limit: 100, offset: 0 }) });
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

const options = (id: string) => [...(screen.getByTestId(id) as HTMLSelectElement).options].map((o) => [o.value, o.textContent]);

describe("the finance vocabularies", () => {
  it.each([
    ["en", "Acquisition (buy side)", "In the pipeline", "Material"],
    ["es", "Adquisición (compra)", "En cartera", "Material"],
  ] as const)("in %s read by their labels while the keys are stored", async (language, buy, pipeline, material) => {
    await mount(<DealsPanel tenantId="acme" />, language);
    expect(options("deal-type")[0]).toEqual(["m-and-a-buy", buy]);
    expect(options("deal-status")[0]).toEqual(["pipeline", pipeline]);
    expect(options("deal-materiality")[1]).toEqual(["material", material]);
    expect(screen.getByTestId("finance-deal-list").textContent).toContain(`Harbor buyout · ${pipeline}`);
    expect(screen.getByTestId("finance-deal-list").textContent).not.toMatch(/· pipeline/);
  });

  it("offers a saved deal to stamp by its name", async () => {
    await mount(<StampPanel tenantId="acme" />, "en");
    expect(options("stamp-decision")).toEqual([["", ""], ["ab12cd34", "Harbor buyout"]]);
    expect(options("stamp-type").map(([, label]) => label)).toEqual(["Deal", "Journal entry", "Board pack decision"]);
  });
});
