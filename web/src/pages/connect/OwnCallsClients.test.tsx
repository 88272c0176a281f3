import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge } from "../../test/fake-bridge";
import { OwnCallsSection } from "./OwnCalls";

const acme: Scope = { id: "t-1", name: "Acme", type: "company", provisioned: true };
const personal: Scope = { id: "me", name: "Mine", type: "personal", provisioned: true };
const scope = { current: acme as Scope };
vi.mock("../../shell/scope", () => ({ useScope: () => ({ current: scope.current, scopes: [scope.current] }) }));

const HASH = "a".repeat(64);
const CONNECTION = "6f1c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const EVENT = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const company = { norvEventRefs: [], recordHash: HASH, slug: "harbor", name: "Harborline", industry: "", size: "smb" };

function mount(current: Scope) {
  scope.current = current;
  const bridge = installBridge({
    connector_own_calls_list: () => ({ revision: 1, consent_version: "v2", disclosure: "d", disclosure_es: "d", destination_connection_id: null, client_history_consent: null, items: [] }),
    crm_snapshot: () => ({ accounts: [company], contacts: [], deals: [], fetchedAt: "now", viewerId: "u1", viewerIsAdmin: true }),
    crm_client_create: () => ({ created: true, id: "brook", record_hash: HASH }),
    call_association_clients: () => ({ accounts: [company], contacts: [] }),
    call_event_targets: () => ({ connection_id: CONNECTION, items: [{ event_id: EVENT, event_name: "Quarterly review", client_label: "Harborline" }], next_cursor: null, catalog_revision: "d".repeat(64) }),
    client_event_refs_put: (args) => ({ record_hash: "b".repeat(64), refs: (args as { refs: unknown[] }).refs }),
  });
  render(
    <LocaleProvider>
      <OwnCallsSection />
    </LocaleProvider>,
  );
  return bridge;
}

async function press(target: HTMLElement) {
  await act(async () => {
    fireEvent.click(target);
    await flush(20);
  });
}

describe("Connect's clients beside the member's own calls", () => {
  it("adds a client a call rule can name and keeps a client's event references", async () => {
    const bridge = mount(acme);
    await act(() => flush(20));
    const card = within(screen.getByText("The clients your calls belong to").closest(".card") as HTMLElement);
    const form = within(card.getByRole("form", { name: "New company" }));
    fireEvent.change(form.getByRole("textbox", { name: "New company" }), { target: { value: "Brookfield" } });
    await press(form.getByRole("button", { name: "Save" }));
    expect(bridge.callsOf("crm_client_create")).toHaveLength(1);
    expect(bridge.callsOf("crm_client_create")[0]).toMatchObject({ tenantId: "t-1", kind: "account" });

    await press(card.getByRole("radio", { name: /Harborline/ }));
    await press(card.getByRole("button", { name: "Show its event references" }));
    await press(card.getByRole("radio", { name: /Quarterly review/ }));
    await press(card.getByRole("button", { name: "Add" }));
    await press(card.getByRole("button", { name: "Save references" }));
    expect(bridge.callsOf("client_event_refs_put")).toEqual([
      { tenantId: "t-1", kind: "account", id: "harbor", expectedRecordHash: HASH, refs: [{ connection_id: CONNECTION, client_event_id: EVENT }] },
    ]);
    expect(card.getByText("References saved.")).toBeTruthy();
  });

  it("leaves the clients out where calls do not belong", async () => {
    const bridge = mount(personal);
    await act(() => flush(20));
    expect(screen.queryByText("The clients your calls belong to")).toBeNull();
    expect(bridge.callsOf("crm_snapshot")).toEqual([]);
  });
});
