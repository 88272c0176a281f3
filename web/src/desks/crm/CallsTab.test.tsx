import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type {
  CallAssociationRule,
  CallDiscoveryPage,
  CallEventTargets,
  CallProcessingStatus,
  CrmSnapshot,
  DiscoveredCall,
  OwnCallAccount,
  OwnCallConnections,
} from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { CallsTab } from "./CallsTab";
import { CrmCanvas } from "./CrmCanvas";

const HEX = (c: string) => c.repeat(64);
const CONNECTION = "6f1c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const EVENT_A = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const EVENT_B = "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

function discovered(n: number, provider = "zoom"): DiscoveredCall {
  return {
    call_id: `call_${String(n).repeat(64).slice(0, 64)}`,
    source_revision: `rev-${n}`,
    provider,
    occurred_at: "2026-12-01T10:00:00Z",
    retention_expires_at: "2027-03-01T10:00:00Z",
    availability: "ready",
    automation_authorized: true,
    consent_version: null,
  };
}

function page(items: DiscoveredCall[], next: string | null): CallDiscoveryPage {
  return { items, next_cursor: next, pass_end_reached: next === null, coverage: "new_format_sources_only" };
}

const eventOffer: CallProcessingStatus = {
  job_id: HEX("a"),
  stage_hash: HEX("b"),
  phase: "READY",
  next_unit: null,
  dispatch_state: "SETTLED",
  history_status: "SAVED",
  event_status: "AWAITING_ASSOCIATION",
  reason_code: null,
  history_reason_code: null,
  event_reason_code: "EVENT_ASSOCIATION_REQUIRED",
  resolution: {
    kind: "EVENT",
    client: { kind: "account", id: "acct-7" },
    connection_id: CONNECTION,
    candidate_key: "cand_1",
    expected_binding_token: HEX("c"),
  },
};

const targets: CallEventTargets = {
  connection_id: CONNECTION,
  items: [
    { event_id: EVENT_A, event_name: "Quarterly review", client_label: "Acme", path: `/equipo/eventos/${EVENT_A}` },
    { event_id: EVENT_B, event_name: "Kick-off", client_label: "Acme", path: `/equipo/eventos/${EVENT_B}` },
  ],
  next_cursor: null,
  catalog_revision: HEX("d"),
};

const account = { industry: "", size: "smb", geo: "", parentAccount: null, website: null, hq: null, employees: null, status: null, icpFit: null };
const dated = { preferredLanguage: "en", created: "2026-11-02", lastTouched: null, nextAction: null, nextActionBy: null, body: "" };
const person = { title: null, email: null, phone: null, role: null, sourceRoles: [], crmStatus: null, crmSubstatus: null, followUpOn: null };
const clients: CrmSnapshot = {
  accounts: [{ norvEventRefs: [], recordHash: HEX("e"), slug: "acme", name: "Acme S.L.", ...account, ...dated }],
  contacts: [{ norvEventRefs: null, recordHash: null, slug: "ana", name: "Ana Ruiz", account: "acme", ...person, ...dated }],
  deals: [],
  fetchedAt: "2026-11-02T15:30:00Z",
};

const GRANOLA_ID = "a".repeat(32);
const RULE_ID = "3e0c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const granolaAccount: OwnCallAccount = {
  association_rules: [],
  source: "granola",
  account_id: GRANOLA_ID,
  label: "My notes",
  provider_connected: true,
  projection_authorized: false,
  grant_id: null,
  consent_version: null,
  destination_connection_id: null,
  reason: "consent_required",
};
function ownCalls(items: OwnCallAccount[], revision = 4): OwnCallConnections {
  return { revision, consent_version: "v2", disclosure: "We process your calls.", disclosure_es: "Procesamos tus llamadas.", destination_connection_id: null, client_history_consent: null, items };
}

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge({
    call_association_clients: () => ({ accounts: [], contacts: [] }),
    connector_own_calls_list: () => ownCalls([]),
    granola_accounts: () => ({ accounts: [], pending: null }),
    ...handlers,
  });
  render(
    <LocaleProvider>
      <CallsTab tenantId="t-1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(name: string | RegExp) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

describe("the calls tab", () => {
  it("pages through the discovered calls with the runtime's cursor and back to the first page", async () => {
    const bridge = await mount({
      call_discovery_list: (args) => ((args as { cursor: string | null }).cursor === null ? page([discovered(1)], "c2") : page([discovered(2, "granola")], null)),
    });
    expect(screen.getByText(/^Zoom · Took place/)).toBeTruthy();
    await click("Next page");
    expect(screen.getByText(/^Granola · Took place/)).toBeTruthy();
    expect(screen.queryByText(/^Zoom/)).toBeNull();
    expect(screen.getByText("This is the end of the current discovery pass.")).toBeTruthy();
    await click("First page");
    expect(bridge.callsOf("call_discovery_list")).toEqual([
      { tenantId: "t-1", cursor: null },
      { tenantId: "t-1", cursor: "c2" },
      { tenantId: "t-1", cursor: null },
    ]);
  });

  it.each([
    ["runtime error: call_status_denied", "You are not allowed to see or change this call."],
    ["runtime error: call_authority_unavailable", /Your team sign-in for this workspace could not be confirmed/],
    ["Command call_discovery_list not found", "This part of Velmoria is not ready in this version yet. It arrives with a later update."],
    ["runtime error: call_brand_new_refusal", "This could not be done just now. Try again in a moment; if it keeps happening, restart Velmoria."],
  ])("words a refused listing (%s) instead of showing the raw text, which stays folded in the details", async (error, words) => {
    await mount({
      call_discovery_list: () => {
        throw error;
      },
    });
    const alert = screen.getByRole("alert");
    const sentence = alert.querySelector("p")!.textContent!;
    expect(sentence).toMatch(words);
    expect(sentence).not.toMatch(/runtime error|call_|\(/);
    expect(alert.querySelector("details code")?.textContent).toBe(error);
  });

  it("shows the status in words, with reasons and the next unit", async () => {
    const status: CallProcessingStatus = {
      ...eventOffer,
      phase: "EXTRACTING",
      next_unit: { kind: "EXTRACT", index: 2 },
      history_status: "PENDING",
      event_status: "NOT_REQUESTED",
      event_reason_code: "EVENT_SOURCE_QUARANTINED",
      resolution: null,
    };
    const bridge = await mount({ call_discovery_list: () => page([discovered(1)], null), call_processing_status: () => status });
    await click("Show status");
    expect(bridge.callsOf("call_processing_status")).toEqual([{ tenantId: "t-1", callId: discovered(1).call_id, sourceRevision: "rev-1" }]);
    expect(screen.getByTestId("call-phase").textContent).toBe("Taking business notes and event facts from the call");
    expect(screen.getByText("Next: extraction unit 3")).toBeTruthy();
    expect(screen.getByText(/still carries a credential, so it was set aside/)).toBeTruthy();
    expect(screen.getByText("Business notes: pending")).toBeTruthy();
  });

  it("answers the event offer with its own client, binding and the picked event", async () => {
    const resolved: CallProcessingStatus = { ...eventOffer, phase: "COMPLETE", event_status: "PENDING", event_reason_code: null, resolution: null };
    const bridge = await mount({
      call_discovery_list: () => page([discovered(1)], null),
      call_processing_status: () => eventOffer,
      call_event_targets: () => targets,
      call_processing_resolve: () => resolved,
    });
    await click("Show status");
    const offer = screen.getByRole("group", { name: "Which event does this call belong to?" });
    // The snapshot the mount gives holds no clients: the offer's client is not named by its id.
    expect(within(offer).getByText("For the client this call is tied to")).toBeTruthy();
    expect(offer.textContent).not.toContain("acct-7");
    const confirm = within(offer).getByRole("button", { name: "Confirm this event" }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(within(offer).getByLabelText(/Kick-off/));
    await click("Confirm this event");
    expect(bridge.callsOf("call_processing_resolve")).toEqual([
      {
        tenantId: "t-1",
        callId: discovered(1).call_id,
        body: {
          job_id: HEX("a"),
          expected_stage_hash: HEX("b"),
          client: { kind: "account", id: "acct-7" },
          event_ref: { connection_id: CONNECTION, event_id: EVENT_B },
          candidate_key: "cand_1",
          expected_binding_token: HEX("c"),
        },
      },
    ]);
    expect(screen.getByTestId("call-phase").textContent).toBe("Complete");
    expect(screen.getByRole("status").textContent).toBe("Your answer was recorded.");
    // The answer was the new status: no further read.
    expect(bridge.callsOf("call_processing_status")).toHaveLength(1);
  });

  it.each([
    ["en", "Client: Acme S.L."],
    ["es", "Cliente: Acme S.L."],
  ])("names the event offer's client in %s by the sales snapshot's name", async (language, line) => {
    writeStored(StorageKeys.localePreference, language);
    const named: CrmSnapshot = { ...clients, accounts: [{ ...clients.accounts[0], slug: "acct-7" }] };
    await mount({
      call_discovery_list: () => page([discovered(1)], null),
      call_processing_status: () => eventOffer,
      call_event_targets: () => targets,
      call_association_clients: () => named,
    });
    await click(language === "en" ? "Show status" : "Ver estado");
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByRole("group", { name: language === "en" ? "Which event does this call belong to?" : "¿A qué evento pertenece esta llamada?" }).textContent).not.toContain("acct-7");
  });

  it.each([
    ["runtime error: call_status_changed", "This call changed in the meantime."],
    ["runtime error: call_status_unavailable", "The call's status could not be read or was not understood."],
    ["runtime error: call_status_closed", "This call is closed and can no longer be changed."],
  ])("after a refused or unclear resolve (%s) reads the status again and never resends", async (error, words) => {
    let reads = 0;
    const after: CallProcessingStatus = { ...eventOffer, phase: "COMPLETE", event_status: "APPLIED", event_reason_code: null, resolution: null };
    const bridge = await mount({
      call_discovery_list: () => page([discovered(1)], null),
      call_processing_status: () => (++reads === 1 ? eventOffer : after),
      call_event_targets: () => targets,
      call_processing_resolve: () => {
        throw error;
      },
    });
    await click("Show status");
    fireEvent.click(screen.getByLabelText(/Quarterly review/));
    await click("Confirm this event");
    expect(bridge.callsOf("call_processing_resolve")).toHaveLength(1);
    expect(bridge.callsOf("call_processing_status")).toHaveLength(2);
    expect(screen.getByRole("alert").textContent).toBe(`Your answer was not recorded: ${words} The status below was read again.`);
    // The fresh status shows what the runtime holds; the offer it no longer makes is gone.
    expect(screen.getByTestId("call-phase").textContent).toBe("Complete");
    expect(screen.queryByRole("button", { name: "Confirm this event" })).toBeNull();
    await act(() => flush(20));
    expect(bridge.callsOf("call_processing_resolve")).toHaveLength(1);
  });

  it("says so when the status cannot be read again after a refused resolve", async () => {
    let reads = 0;
    await mount({
      call_discovery_list: () => page([discovered(1)], null),
      call_processing_status: () => {
        if (++reads === 1) return eventOffer;
        throw "runtime error: call_status_unavailable";
      },
      call_event_targets: () => targets,
      call_processing_resolve: () => {
        throw "runtime error: call_status_changed";
      },
    });
    await click("Show status");
    fireEvent.click(screen.getByLabelText(/Quarterly review/));
    await click("Confirm this event");
    const alerts = screen.getAllByRole("alert").map((a) => a.textContent);
    expect(alerts).toContain("This call changed in the meantime. The status could not be read again. Use the button to try.");
  });

  it("answers a client offer with the sales client the member picks, event fields left empty", async () => {
    const awaiting: CallProcessingStatus = {
      ...eventOffer,
      phase: "AWAITING_CLIENT",
      history_status: "AWAITING_CLIENT",
      event_status: "NOT_REQUESTED",
      event_reason_code: null,
      resolution: { kind: "CLIENT", client: null, connection_id: null, candidate_key: null, expected_binding_token: null },
    };
    const bridge = await mount({
      call_discovery_list: () => page([discovered(1)], null),
      call_processing_status: () => awaiting,
      call_association_clients: () => clients,
      call_processing_resolve: () => ({ ...awaiting, phase: "SCANNING", resolution: null }),
    });
    await click("Show status");
    const offer = screen.getByRole("group", { name: "Which client is this call with?" });
    fireEvent.click(within(offer).getByLabelText(/Ana Ruiz/));
    await act(async () => {
      fireEvent.click(within(offer).getByRole("button", { name: "Tie the call to this client" }));
      await flush(20);
    });
    expect(bridge.callsOf("call_processing_resolve")).toEqual([
      {
        tenantId: "t-1",
        callId: discovered(1).call_id,
        body: {
          job_id: HEX("a"),
          expected_stage_hash: HEX("b"),
          client: { kind: "contact", id: "ana" },
          event_ref: null,
          candidate_key: null,
          expected_binding_token: null,
        },
      },
    ]);
    expect(screen.getByRole("status").textContent).toBe("Your answer was recorded.");
  });

  it("keeps a picked client's event references against the record hash the snapshot gave", async () => {
    const bridge = await mount({
      call_discovery_list: () => page([], null),
      call_association_clients: () => clients,
      call_event_targets: () => targets,
      client_event_refs_put: () => ({ record_hash: HEX("f"), refs: [{ connection_id: CONNECTION, client_event_id: EVENT_A }] }),
    });
    const section = screen.getByRole("region", { name: "Client event references" });
    fireEvent.click(within(section).getByLabelText(/Acme S\.L\./));
    await act(async () => {
      fireEvent.click(within(section).getByRole("button", { name: "Show its event references" }));
      await flush(20);
    });
    fireEvent.click(within(section).getByLabelText(/Quarterly review/));
    await act(async () => {
      fireEvent.click(within(section).getByRole("button", { name: "Add" }));
      await flush(5);
    });
    await click("Save references");
    expect(bridge.callsOf("client_event_refs_put")).toEqual([
      { tenantId: "t-1", kind: "account", id: "acme", expectedRecordHash: HEX("e"), refs: [{ connection_id: CONNECTION, client_event_id: EVENT_A }] },
    ]);
    // A client the runtime keeps no references for offers no editor.
    fireEvent.click(within(section).getByLabelText(/Ana Ruiz/));
    await act(async () => {
      fireEvent.click(within(section).getByRole("button", { name: "Show its event references" }));
      await flush(5);
    });
    expect(within(section).getByText("Your workspace's service keeps no event references for this client.")).toBeTruthy();
  });
});

describe("where the calls tab's calls come from", () => {
  it("keeps the member's call rules and the Granola link on the tab, as Connect does", async () => {
    const rule: CallAssociationRule = {
      rule_id: RULE_ID,
      rule_revision: 2,
      client: { kind: "account", id: "acct-1" },
      event_ref: null,
      contact_account_id_at_enable: null,
      predicate: { kind: "granola_reported_attendees_exact_v1", emails: ["ann@x.org"], occurred_from: "2026-01-01T00:00:00Z", occurred_before: "2027-01-01T00:00:00Z" },
      predicate_hash: "e".repeat(64),
      enabled_at: "2026-01-02T00:00:00Z",
      withdrawn_at: null,
    };
    const bridge = await mount({
      call_discovery_list: () => page([], null),
      connector_own_calls_list: () => ownCalls([{ ...granolaAccount, association_rules: [rule] }], 8),
      call_association_clients: () => ({ accounts: [{ norvEventRefs: [], recordHash: HEX("a"), slug: "acct-1", name: "Acme Holdings", industry: "", size: "smb" }], contacts: [], deals: [], fetchedAt: "now" }),
      call_association_rule_delete: () => ownCalls([{ ...granolaAccount, association_rules: [{ ...rule, client: null, predicate: null, withdrawn_at: "2026-02-01T00:00:00Z" }] }], 9),
      granola_accounts: () => ({ accounts: [], pending: null }),
      granola_connect_begin: () => ({ attempt_id: "5b0c1b7e-2a1f-4c3e-9d8a-0f1e2d3c4b5a", authorize_url: "https://auth.granola.test/oauth2/authorize" }),
    });
    const sources = within(screen.getByRole("region", { name: "Where your calls come from" }));
    expect(sources.getByText("Attendees: ann@x.org")).toBeTruthy();
    expect(sources.getByText("Acme Holdings (company)")).toBeTruthy();
    expect(bridge.callsOf("granola_accounts")).toEqual([{ tenantId: "t-1" }]);
    await act(async () => {
      fireEvent.click(sources.getByRole("button", { name: "Withdraw rule" }));
      await flush(20);
    });
    expect(bridge.callsOf("call_association_rule_delete")).toEqual([{ tenantId: "t-1", source: "granola", accountId: GRANOLA_ID, ruleId: RULE_ID, expectedConsentRevision: 8 }]);
    expect(sources.getByText(/^Withdrawn /)).toBeTruthy();
  });
});

describe("the sales desk canvas", () => {
  it("reads the sales snapshot on its first tab and calls only on the calls tab", async () => {
    const snapshot: CrmSnapshot = { accounts: [], contacts: [], deals: [], fetchedAt: "now" };
    const bridge = installBridge({ crm_snapshot: () => snapshot, call_discovery_list: () => page([], null) });
    render(
      <LocaleProvider>
        <CrmCanvas tenantId="t-1" />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["crm_snapshot"]);
    await act(async () => {
      fireEvent.click(screen.getByRole("tab", { name: "Calls" }));
      await flush(20);
    });
    expect(screen.getByText(/No calls discovered yet/)).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Calls" }).getAttribute("aria-selected")).toBe("true");
  });

  it("asks for a company workspace instead of calling anything", async () => {
    const bridge = installBridge({});
    render(
      <LocaleProvider>
        <CrmCanvas tenantId={null} />
      </LocaleProvider>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole("tab", { name: "Calls" }));
      await flush(5);
    });
    expect(screen.getByText(/Calls belong to a company workspace/)).toBeTruthy();
    expect(bridge.calls).toEqual([]);
  });
});
