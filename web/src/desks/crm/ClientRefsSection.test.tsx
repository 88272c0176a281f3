import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CrmSnapshot } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge } from "../../test/fake-bridge";
import { ClientRefsSection } from "./ClientRefsSection";
import { SalesDesk } from "./SalesDesk";

const snapshot: CrmSnapshot = {
  accounts: [{ slug: "brookfield", name: "Brookfield Ports", recordHash: "a".repeat(64), norvEventRefs: [] }],
  contacts: [],
  deals: [],
  fetchedAt: "now",
  viewerId: "u1",
} as unknown as CrmSnapshot;

/** A workspace whose desk is off until `crm_activate_sales` answers. */
function deskOffUntilTurnedOn() {
  let on = false;
  const read = () => {
    if (!on) throw "runtime error: sales_not_active";
    return snapshot;
  };
  return installBridge({
    crm_snapshot: read,
    call_association_clients: read,
    call_event_targets: () => ({ connection_id: "c", items: [], next_cursor: null, catalog_revision: "d".repeat(64) }),
    crm_activate_sales: () => {
      on = true;
      return null;
    },
  });
}

const GENERIC = /could not be done just now|no se pudo hacer/;

describe("client event references while the sales desk is off", () => {
  it.each([
    ["en", "The sales desk is not turned on for this workspace yet.", "Turn on the sales desk"],
    ["es", "La mesa de ventas aún no está activada en este espacio.", "Activar la mesa de ventas"],
  ] as const)("on their own (%s), say so once with the way to turn it on, and read again once it is on", async (language, notice, turnOn) => {
    writeStored(StorageKeys.localePreference, language);
    const bridge = deskOffUntilTurnedOn();
    render(
      <LocaleProvider>
        <ClientRefsSection tenantId="t-1" />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    expect(screen.getAllByText(notice)).toHaveLength(1);
    expect(document.body.textContent).not.toMatch(GENERIC);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: turnOn }));
      await flush(20);
    });
    expect(bridge.callsOf("call_association_clients")).toHaveLength(2);
    expect(screen.getByText("Brookfield Ports")).toBeTruthy();
    expect(screen.queryByText(notice)).toBeNull();
  });

  it("under the desk that already says it, keep out of sight and come back when it is turned on there", async () => {
    writeStored(StorageKeys.localePreference, "en");
    const bridge = deskOffUntilTurnedOn();
    render(
      <LocaleProvider>
        <SalesDesk tenantId="t-1" tab="clients" />
        <ClientRefsSection tenantId="t-1" deskSaidAbove />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    expect(screen.getAllByText("The sales desk is not turned on for this workspace yet.")).toHaveLength(1);
    expect((document.querySelector('section[aria-label="Client event references"]') as HTMLElement).hidden).toBe(true);
    expect(document.body.textContent).not.toMatch(GENERIC);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Turn on the sales desk" }));
      await flush(20);
    });
    expect(bridge.callsOf("crm_snapshot")).toHaveLength(2);
    expect(bridge.callsOf("call_association_clients")).toHaveLength(2);
    expect(screen.getByRole("region", { name: "Client event references" }).hidden).toBe(false);
    expect(screen.queryByText("The sales desk is not turned on for this workspace yet.")).toBeNull();
  });

  it("a read that fails for another reason still says it with its Try again", async () => {
    writeStored(StorageKeys.localePreference, "en");
    installBridge({
      call_association_clients: () => {
        throw "runtime error: association_unavailable";
      },
    });
    render(
      <LocaleProvider>
        <ClientRefsSection tenantId="t-1" deskSaidAbove />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    expect(screen.getByRole("region", { name: "Client event references" }).hidden).toBe(false);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});
