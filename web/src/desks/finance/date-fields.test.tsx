import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { PersonalAccounts } from "./PersonalAccounts";
import { SpendPanel } from "./SpendPanel";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

async function mount(language: "en" | "es", panel: React.ReactElement) {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  const bridge = installBridge({
    finance_spend_personas: () => ({ personas: [{ key: "ops", label: "Operations" }], scopes: { enterprise: ["ops"] } }),
    finance_spend_query: () => ({ tenant_id: "acme", items: [], total: 0, limit: 50, offset: 0, next_offset: null }),
    finance_spend_ingest: () => ({ tenant_id: "acme", accepted: 1, duplicate: 0 }),
    personal_finance_accounts: () => ({
      tenant_id: "acme",
      revision: 0,
      accounts: [{ id: "a1", label: "Current", kind: "asset", currency: "EUR", balance: "10.00", as_of: "2026-12-03" }],
    }),
    personal_finance_put_account: () => ({ tenant_id: "acme", revision: 1, accounts: [], replayed: false }),
  });
  render(<LocaleProvider>{panel}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(10);
  });
}

const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("the finance desk's calendar days", () => {
  it.each([
    ["en", "Date", "Expense reference", "Vendor", "Amount", "Send the expenses"],
    ["es", "Fecha", "Referencia del gasto", "Proveedor", "Importe", "Enviar los gastos"],
  ] as const)("in %s take an expense's day from a date field and send it as YYYY-MM-DD", async (language, date, id, vendor, amount, send) => {
    const bridge = await mount(language, <SpendPanel tenantId="acme" />);
    expect((screen.getByLabelText(date) as HTMLInputElement).type).toBe("text");
    fill(id, "x-1");
    // Typed in the language's own order, digits only.
    fill(date, language === "en" ? "12032026" : "03122026");
    fill(vendor, "Acme");
    fill(amount, "12.30");
    await press(send);
    const [{ entries }] = bridge.callsOf("finance_spend_ingest") as [{ entries: { occurred_at: string }[] }];
    expect(entries.map((e) => e.occurred_at)).toEqual(["2026-12-03"]);
  });

  it.each([
    ["en", "Month", "Show"],
    ["es", "Mes", "Mostrar"],
  ] as const)("in %s take the month of the spend list from a month field and ask for it as YYYY-MM", async (language, month, show) => {
    const bridge = await mount(language, <SpendPanel tenantId="acme" />);
    const field = screen.getByLabelText(month) as HTMLInputElement;
    expect(field.type).toBe("month");
    fill(month, "2026-11");
    await press(show);
    const asked = bridge.callsOf("finance_spend_query") as { period: string }[];
    expect(asked.at(-1)?.period).toBe("2026-11");
  });

  it.each([
    ["en", "As of", "Label", "Balance", "Add the account"],
    ["es", "Fecha del saldo", "Nombre", "Saldo", "Añadir la cuenta"],
  ] as const)("in %s take an account's balance day from a date field and send it as YYYY-MM-DD", async (language, asOf, label, balance, add) => {
    const bridge = await mount(language, <PersonalAccounts tenantId="acme" />);
    expect((screen.getByLabelText(asOf) as HTMLInputElement).type).toBe("text");
    fill(label, "Savings");
    fill(balance, "100.00");
    fill(asOf, language === "en" ? "12/27/2026" : "27/12/2026");
    await press(add);
    const [{ input }] = bridge.callsOf("personal_finance_put_account") as [{ input: { account: { as_of: string } } }];
    expect(input.account.as_of).toBe("2026-12-27");
  });

  it.each([
    ["en", "Dec 3, 2026"],
    ["es", "3 dic 2026"],
  ] as const)("in %s show an account's balance day as the language writes a day", async (language, shown) => {
    await mount(language, <PersonalAccounts tenantId="acme" />);
    const table = screen.getByTestId("personal-accounts");
    expect(table.textContent).toContain(shown);
    expect(table.textContent).not.toContain("2026-12-03");
  });
});
