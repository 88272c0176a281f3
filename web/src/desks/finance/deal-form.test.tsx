import { cleanup, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { DealsPanel, EvidencePanel } from "./CompanyRecords";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

async function mount(language: "en" | "es", panel = <DealsPanel tenantId="acme" />) {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  installBridge({
    finance_deal_list: () => ({ tenant_id: "acme", type: "deal", items: [], total: 0, limit: 20, offset: 0 }),
    finance_evidence_list: () => ({ tenant_id: "acme", type: "evidence", items: [], total: 0, limit: 20, offset: 0 }),
  });
  render(<LocaleProvider>{panel}</LocaleProvider>);
  await act(() => flush(20));
}

const fieldsIn = (section: string) => [...screen.getByRole("region", { name: section }).querySelectorAll("input, select, textarea")].map((el) => el.id || el.getAttribute("data-testid"));

describe("the deal form", () => {
  it.each([
    ["en", "The deal", "Who is involved", "Size and timing"],
    ["es", "El acuerdo", "Quién participa", "Importe y plazos"],
  ] as const)("in %s groups its fields under named sections", async (language, deal, people, size) => {
    await mount(language);
    expect(fieldsIn(deal)).toEqual(["deal-name", "deal-id", "deal-type", "deal-status"]);
    expect(fieldsIn(people)).toEqual(["deal-lead", "deal-counterparty"]);
    expect(fieldsIn(size)).toEqual(["deal-size", "deal-materiality", "deal-target", "deal-actual"]);
    // Every field of the record is in one section or the notes row, none left loose in the form.
    const form = screen.getByTestId("finance-deals").querySelector("form") as HTMLFormElement;
    const loose = [...form.querySelectorAll("input, select, textarea")].filter((el) => !el.closest(".form-section"));
    expect(loose).toEqual([]);
  });

  it.each([
    ["en", "The evidence", "What it backs", "Where it is kept"],
    ["es", "La evidencia", "Qué respalda", "Dónde se guarda"],
  ] as const)("in %s groups the evidence form the same way, the file that fills the hash beside it", async (language, evidence, backs, kept) => {
    await mount(language, <EvidencePanel tenantId="acme" />);
    expect(fieldsIn(evidence)).toEqual(["evidence-id", "evidence-type", "evidence-captured", "evidence-owner"]);
    expect(fieldsIn(backs)).toEqual(["evidence-category", "evidence-linked"]);
    expect(fieldsIn(kept)).toEqual(["evidence-location", "evidence-retention", "evidence-hash", "evidence-file"]);
  });
});
