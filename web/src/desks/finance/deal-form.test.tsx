import { cleanup, fireEvent, render, screen } from "@testing-library/react";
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
  const bridge = installBridge({
    finance_deal_list: () => ({ tenant_id: "acme", type: "deal", items: [], total: 0, limit: 20, offset: 0 }),
    finance_evidence_list: () => ({ tenant_id: "acme", type: "evidence", items: [], total: 0, limit: 20, offset: 0 }),
    finance_deal_write: () => ({ sha8: "0badc0de" }),
    finance_evidence_write: () => ({ sha8: "0badc0de" }),
  });
  render(<LocaleProvider>{panel}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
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

  it.each([
    ["en", "Target close date", "Actual close date", "Save"],
    ["es", "Fecha de cierre prevista", "Fecha de cierre real", "Guardar"],
  ] as const)("in %s takes its close dates as days from a date field and sends them as the records keep them", async (language, target, actual, save) => {
    const bridge = await mount(language);
    const field = screen.getByLabelText(target) as HTMLInputElement;
    expect(field.type).toBe("text");
    expect((screen.getByLabelText(actual) as HTMLInputElement).type).toBe("text");
    fireEvent.change(field, { target: { value: language === "en" ? "12032026" : "03122026" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: save }));
      await flush(10);
    });
    // A day picked is sent as the same YYYY-MM-DD text as before; a day left empty is no day at all.
    const [{ record }] = bridge.callsOf("finance_deal_write") as [{ record: Record<string, unknown> }];
    expect(record.target_close_date).toBe("2026-12-03");
    expect(record.actual_close_date).toBeNull();
  });

  it.each([
    ["en", "Capture date", "Keep until", "Save"],
    ["es", "Fecha de captura", "Conservar hasta", "Guardar"],
  ] as const)("in %s takes the evidence's capture and keep-until days from date fields", async (language, captured, kept, save) => {
    const bridge = await mount(language, <EvidencePanel tenantId="acme" />);
    for (const [label, day] of [[captured, "2026-12-03"], [kept, "2033-12-31"]] as const) {
      const field = screen.getByLabelText(label) as HTMLInputElement;
      expect(field.type, label).toBe("text");
      fireEvent.change(field, { target: { value: day } });
    }
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: save }));
      await flush(10);
    });
    const [{ record }] = bridge.callsOf("finance_evidence_write") as [{ record: Record<string, unknown> }];
    expect([record.captured_date, record.retention_through]).toEqual(["2026-12-03", "2033-12-31"]);
  });
});
