import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CallAssociationRule, OwnCallAccount, OwnCallConnections } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { OwnCallsBody } from "./OwnCalls";
import { consentOffers, disclosureFor, parseEmails, ruleWrite, type RuleDraft } from "./own-calls-model";

const DEST = "5b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e";
const HISTORY_DEST = "7b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e";
const CONNECTION = "6f1c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const EVENT = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const RULE_ID = "3e0c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const GRANOLA_ID = "a".repeat(32);
const ZOOM_ID = "b".repeat(32);

const granola: OwnCallAccount = {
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
const zoom: OwnCallAccount = {
  ...granola,
  association_rules: null,
  source: "zoom",
  account_id: ZOOM_ID,
  label: "Work Zoom",
  projection_authorized: true,
  grant_id: "g-1",
  consent_version: "quorvel_client_history_v1",
  destination_connection_id: HISTORY_DEST,
  reason: null,
};

function pageOf(items: OwnCallAccount[], revision = 4): OwnCallConnections {
  return {
    revision,
    consent_version: "quorvel_clients_and_norv_events_v2",
    disclosure: "We process your calls for clients and events.",
    disclosure_es: "Procesamos tus llamadas para clientes y eventos.",
    destination_connection_id: DEST,
    client_history_consent: {
      consent_version: "quorvel_client_history_v1",
      disclosure: "History only.",
      disclosure_es: "Solo historial.",
      destination_connection_id: HISTORY_DEST,
    },
    items,
  };
}

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <OwnCallsBody tenantId="t-1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function press(button: HTMLElement) {
  await act(async () => {
    fireEvent.click(button);
    await flush(20);
  });
}

afterEach(() => {
  vi.restoreAllMocks();
});

const NOT_SET_UP = "Linking Zoom is not set up for this workspace. An administrator adds its Zoom app in Connect → Advanced set-up; then try again.";

const salesClients = {
  accounts: [
    { slug: "acct-1", name: "Acme Holdings", recordHash: null, norvEventRefs: null },
    { slug: "acct-2", name: "Beta Ltd", recordHash: null, norvEventRefs: null },
  ],
  contacts: [{ slug: "ann-lee", name: "Ann Lee", recordHash: null, norvEventRefs: null }],
  deals: [],
  fetchedAt: "2026-01-01T00:00:00Z",
};

describe("own-call model", () => {
  it("offers the page's consent and the history-only one, each with its disclosure in the member's language", () => {
    const offers = consentOffers(pageOf([]));
    expect(offers.map((o) => [o.kind, o.consentVersion, o.destination])).toEqual([
      ["main", "quorvel_clients_and_norv_events_v2", DEST],
      ["history", "quorvel_client_history_v1", HISTORY_DEST],
    ]);
    expect(disclosureFor(offers[0], "es")).toBe("Procesamos tus llamadas para clientes y eventos.");
    const englishOnly = consentOffers({ ...pageOf([]), disclosure_es: null, client_history_consent: null });
    expect(englishOnly).toHaveLength(1);
    expect(disclosureFor(englishOnly[0], "es")).toBe("We process your calls for clients and events.");
  });

  const draft: RuleDraft = { clientKind: "contact", clientId: " c-1 ", emails: "Ann@x.org\nbob@y.org, ", from: "2026-01-01", before: "2026-12-31", event: null };
  it.each<[string, Partial<RuleDraft>, boolean]>([
    ["a complete draft", {}, true],
    ["no client id", { clientId: "  " }, false],
    ["no address", { emails: "\n" }, false],
    ["an address without @", { emails: "ann.x.org" }, false],
    ["the same address twice in another case", { emails: "ann@x.org\nANN@x.org" }, false],
    ["26 addresses", { emails: Array.from({ length: 26 }, (_, i) => `p${i}@x.org`).join("\n") }, false],
    ["a missing date", { before: "" }, false],
  ])("a rule draft with %s (%o) can be sent: %s", (_name, change, sendable) => {
    expect(ruleWrite({ ...draft, ...change }, 3) !== null).toBe(sendable);
  });

  it("sends the addresses as typed, the client trimmed and whole days", () => {
    expect(parseEmails(" a@x.org ,\n\nB@y.org")).toEqual(["a@x.org", "B@y.org"]);
    expect(ruleWrite(draft, 3)).toEqual({
      expected_consent_revision: 3,
      client: { kind: "contact", id: "c-1" },
      event_ref: null,
      predicate: { kind: "granola_reported_attendees_exact_v1", emails: ["Ann@x.org", "bob@y.org"], occurred_from: "2026-01-01T00:00:00Z", occurred_before: "2026-12-31T00:00:00Z" },
    });
  });
});

describe("your calls on Connect", () => {
  it("shows each account, grants an offer with its version and destination, and withdraws a grant", async () => {
    let current = pageOf([granola, zoom]);
    const bridge = await mount({
      connector_own_calls_list: () => current,
      connector_own_calls_consent: (args) => {
        const { enabled } = args as { enabled: boolean };
        const granted = { ...granola, projection_authorized: true, consent_version: "quorvel_client_history_v1" };
        current = enabled ? pageOf([granted, zoom], 5) : pageOf([granted, { ...zoom, projection_authorized: false }], 6);
        return current;
      },
    });
    const g = screen.getByRole("listitem", { name: "Granola · My notes" });
    expect(within(g).getByText("Your consent is needed first.")).toBeTruthy();
    expect(within(g).getByText("We process your calls for clients and events.")).toBeTruthy();
    await press(within(within(g).getByRole("group", { name: "Consent for client history only" })).getByRole("button", { name: "Give consent" }));
    const z = screen.getByRole("listitem", { name: "Zoom · Work Zoom" });
    await press(within(z).getByRole("button", { name: "Withdraw consent" }));
    expect(bridge.callsOf("connector_own_calls_consent")).toEqual([
      { tenantId: "t-1", source: "granola", accountId: GRANOLA_ID, expectedRevision: 4, enabled: true, consentVersion: "quorvel_client_history_v1", destinationConnectionId: HISTORY_DEST },
      // The withdrawal answers the revision of the page the first change returned.
      { tenantId: "t-1", source: "zoom", accountId: ZOOM_ID, expectedRevision: 5, enabled: false, consentVersion: "quorvel_client_history_v1", destinationConnectionId: HISTORY_DEST },
    ]);
    expect(within(screen.getByRole("listitem", { name: "Zoom · Work Zoom" })).getByText("Your calls are not processed.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Consent withdrawn.");
  });

  it("shows the Spanish disclosure in Spanish, and the English one when none is given", async () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    await mount({ connector_own_calls_list: () => ({ ...pageOf([granola]), client_history_consent: { ...pageOf([]).client_history_consent!, disclosure_es: "Solo historial." } }) });
    expect(screen.getByText("Procesamos tus llamadas para clientes y eventos.")).toBeTruthy();
    expect(screen.getByText("Solo historial.")).toBeTruthy();
    expect(screen.queryByText("We process your calls for clients and events.")).toBeNull();
  });

  it("cannot give the consent the runtime has bound to no destination", async () => {
    const bridge = await mount({ connector_own_calls_list: () => ({ ...pageOf([granola]), destination_connection_id: null, client_history_consent: null }) });
    expect(screen.getByText(/This consent cannot be given yet/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Give consent" })).toBeNull();
    expect(bridge.callsOf("connector_own_calls_consent")).toEqual([]);
  });

  it("reads the page again when the consent changed under the member's answer", async () => {
    let lists = 0;
    const bridge = await mount({
      connector_own_calls_list: () => (++lists === 1 ? pageOf([granola]) : pageOf([granola], 9)),
      connector_own_calls_consent: () => {
        throw "runtime error: call_consent_changed";
      },
    });
    await press(screen.getAllByRole("button", { name: "Give consent" })[0]);
    expect(screen.getByRole("alert").textContent).toMatch(/The consent on offer changed in the meantime/);
    expect(bridge.callsOf("connector_own_calls_list")).toHaveLength(2);
    expect(bridge.callsOf("connector_own_calls_consent")).toHaveLength(1);
  });

  it("sets each link form apart as a part of the card, below the accounts and their refresh", async () => {
    await mount({ connector_own_calls_list: () => pageOf([]) });
    for (const name of ["Link Zoom", "Link Granola"]) {
      const form = screen.getByRole("form", { name });
      expect(form.classList.contains("card-part"), name).toBe(true);
      expect(form.querySelector(":scope > h3")?.textContent, name).toBe(name);
    }
  });

  it("links Granola by key: the key field is emptied on sending, and a refused key is said in words", async () => {
    let answerOk = false;
    const bridge = await mount({
      connector_own_calls_list: () => pageOf([]),
      connector_own_calls_granola: () => {
        if (!answerOk) throw "runtime error: key_rejected";
        return pageOf([granola], 5);
      },
    });
    const form = screen.getByRole("form", { name: "Link Granola" });
    const key = within(form).getByLabelText("Granola API key") as HTMLInputElement;
    expect(key.type).toBe("password");
    fireEvent.change(within(form).getByLabelText("Name for this account"), { target: { value: "Notes" } });
    fireEvent.change(key, { target: { value: "  grn_secret_1  " } });
    await press(within(form).getByRole("button", { name: "Link Granola" }));
    expect(key.value).toBe("");
    expect(screen.getByRole("alert").textContent).toBe("The Granola API key was not accepted.");
    expect(document.body.textContent).not.toContain("grn_secret_1");

    answerOk = true;
    fireEvent.change(key, { target: { value: "grn_secret_2" } });
    await press(within(form).getByRole("button", { name: "Link Granola" }));
    // Sent exactly as typed, once each.
    expect(bridge.callsOf("connector_own_calls_granola")).toEqual([
      { tenantId: "t-1", apiKey: "  grn_secret_1  ", label: "Notes" },
      { tenantId: "t-1", apiKey: "grn_secret_2", label: "Notes" },
    ]);
    expect(key.value).toBe("");
    expect(screen.getByRole("status").textContent).toBe("Account linked.");
    expect(screen.getByRole("listitem", { name: "Granola · My notes" })).toBeTruthy();
    expect(document.body.innerHTML).not.toContain("grn_secret");
  });

  it.each([
    [{ configured: true, source: "zoom", provider: "zoom", authorize_url: "https://zoom.us/oauth/authorize?x=1", state: null, redirect_uri: null, reason: null }, "Finish linking in your browser, then refresh this list.", 1],
    [{ configured: false, source: "zoom", provider: "zoom", authorize_url: null, state: null, redirect_uri: null, reason: null }, NOT_SET_UP, 0],
    // The runtime's reason is its own English: folded in the details, never in the sentence.
    [{ configured: false, source: "zoom", provider: "zoom", authorize_url: null, state: null, redirect_uri: null, reason: "no OAuth app is configured for zoom" }, NOT_SET_UP, 0],
  ])("links Zoom through the runtime's link in the browser, or says it is not set up (%#)", async (answer, words, opened) => {
    const bridge = await mount({ connector_own_calls_list: () => pageOf([]), connector_own_calls_zoom: () => answer, open_external_url: () => null });
    const form = screen.getByRole("form", { name: "Link Zoom" });
    fireEvent.change(within(form).getByLabelText("Name for this account"), { target: { value: " Work " } });
    await press(within(form).getByRole("button", { name: "Link Zoom" }));
    expect(bridge.callsOf("connector_own_calls_zoom")).toEqual([{ tenantId: "t-1", label: " Work " }]);
    expect(bridge.callsOf("open_external_url")).toHaveLength(opened);
    expect(within(form).getByText(words)).toBeTruthy();
    const details = form.querySelector("details code");
    expect(details?.textContent ?? null).toBe(answer.reason);
  });

  it("disconnects after confirmation with the page's revision, and keeps the page on a refusal", async () => {
    let refuse = true;
    const bridge = await mount({
      connector_own_calls_list: () => pageOf([zoom], 6),
      connector_own_calls_disconnect: () => {
        if (refuse) throw "runtime error: call_disconnect_incomplete";
        return pageOf([], 7);
      },
    });
    const disconnect = () => within(screen.getByRole("listitem", { name: "Zoom · Work Zoom" })).getByRole("button", { name: "Disconnect" });
    await press(disconnect());
    expect(await answerConfirm("Cancel")).toBe("Disconnect Work Zoom? Its calls are no longer read.");
    expect(bridge.callsOf("connector_own_calls_disconnect")).toEqual([]);
    await press(disconnect());
    await answerConfirm("Disconnect");
    expect(screen.getByRole("alert").textContent).toBe("The account was not fully disconnected. Try again.");
    refuse = false;
    await press(disconnect());
    await answerConfirm("Disconnect");
    expect(bridge.callsOf("connector_own_calls_disconnect")).toEqual([
      { tenantId: "t-1", source: "zoom", accountId: ZOOM_ID, expectedRevision: 6 },
      { tenantId: "t-1", source: "zoom", accountId: ZOOM_ID, expectedRevision: 6 },
    ]);
    expect(screen.getByText("No call account linked yet.")).toBeTruthy();
  });

  it("withdraws a rule and writes a new one with an event, under the page's revision", async () => {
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
      connector_own_calls_list: () => pageOf([{ ...granola, association_rules: [rule] }], 8),
      call_association_rule_delete: () => pageOf([{ ...granola, association_rules: [{ ...rule, client: null, predicate: null, withdrawn_at: "2026-02-01T00:00:00Z" }] }], 9),
      call_event_targets: () => ({
        connection_id: CONNECTION,
        items: [{ event_id: EVENT, event_name: "Renewal", client_label: "Acme", path: `/equipo/eventos/${EVENT}` }],
        next_cursor: null,
        catalog_revision: "d".repeat(64),
      }),
      call_association_rule_put: () => pageOf([granola], 10),
      call_association_clients: () => salesClients,
    });
    expect(screen.getByText("Attendees: ann@x.org")).toBeTruthy();
    // The rule's client by its name, never its slug.
    expect(screen.getByText("Acme Holdings (company)")).toBeTruthy();
    expect(document.body.textContent).not.toContain("acct-1");
    await press(screen.getByRole("button", { name: "Withdraw rule" }));
    expect(bridge.callsOf("call_association_rule_delete")).toEqual([{ tenantId: "t-1", source: "granola", accountId: GRANOLA_ID, ruleId: RULE_ID, expectedConsentRevision: 8 }]);
    expect(screen.getByText(/^Withdrawn /)).toBeTruthy();

    await press(screen.getByRole("button", { name: "New rule" }));
    const form = screen.getByRole("form", { name: "New rule" });
    // An incomplete rule is not sent.
    await press(within(form).getByRole("button", { name: "Save rule" }));
    expect(within(form).getByRole("alert").textContent).toMatch(/^Choose a client/);
    expect(bridge.callsOf("call_association_rule_put")).toEqual([]);

    // The client is picked by name from the sales desk's companies and people.
    const picker = within(form).getByLabelText("Sales client these calls belong to") as HTMLSelectElement;
    expect([...picker.querySelectorAll("optgroup")].map((g) => [g.label, [...g.querySelectorAll("option")].map((o) => o.textContent)])).toEqual([
      ["Companies", ["Acme Holdings", "Beta Ltd"]],
      ["People", ["Ann Lee"]],
    ]);
    fireEvent.change(picker, { target: { value: "account/acct-2" } });
    fireEvent.change(within(form).getByLabelText("Attendee e-mail addresses, one per line"), { target: { value: "Ann@x.org\nbob@y.org" } });
    fireEvent.change(within(form).getByLabelText("Calls from"), { target: { value: "2026-03-01" } });
    fireEvent.change(within(form).getByLabelText("Calls before"), { target: { value: "2026-06-01" } });
    fireEvent.click(within(form).getByLabelText(/Renewal/));
    await press(within(form).getByRole("button", { name: "Tie to this event" }));
    expect(within(form).getByText("Event: Renewal")).toBeTruthy();
    await press(within(form).getByRole("button", { name: "Save rule" }));
    const [put] = bridge.callsOf("call_association_rule_put") as { ruleId: string }[];
    expect(put).toEqual({
      tenantId: "t-1",
      source: "granola",
      accountId: GRANOLA_ID,
      ruleId: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      body: {
        expected_consent_revision: 9,
        client: { kind: "account", id: "acct-2" },
        event_ref: { connection_id: CONNECTION, event_id: EVENT },
        predicate: { kind: "granola_reported_attendees_exact_v1", emails: ["Ann@x.org", "bob@y.org"], occurred_from: "2026-03-01T00:00:00Z", occurred_before: "2026-06-01T00:00:00Z" },
      },
    });
    expect(screen.getByRole("status").textContent).toBe("Rule saved.");
    expect(screen.queryByRole("form", { name: "New rule" })).toBeNull();
  });

  it.each([
    ["en", "contact", "ann-lee", () => salesClients, "Ann Lee (person)"],
    ["es", "account", "acct-1", () => salesClients, "Acme Holdings (empresa)"],
    ["en", "account", "gone-co", () => salesClients, "A company no longer in the sales desk"],
    ["es", "contact", "gone-person", () => salesClients, "Una persona que ya no está en la mesa de ventas"],
    // The list cannot be read: the kind of client, never the slug.
    ["en", "account", "acct-1", () => { throw "runtime error: pack_not_active"; }, "A company"],
  ] as const)("names a rule's client in %s (%s %s)", async (language, kind, id, clientsHandler, words) => {
    writeStored(StorageKeys.localePreference, language);
    const rule: CallAssociationRule = {
      rule_id: RULE_ID,
      rule_revision: 1,
      client: { kind, id },
      event_ref: null,
      contact_account_id_at_enable: null,
      predicate: { kind: "granola_reported_attendees_exact_v1", emails: ["ann@x.org"], occurred_from: "2025-03-01T00:00:00Z", occurred_before: "2025-06-01T00:00:00Z" },
      predicate_hash: "e".repeat(64),
      enabled_at: "2026-01-02T00:00:00Z",
      withdrawn_at: null,
    };
    await mount({ connector_own_calls_list: () => pageOf([{ ...granola, association_rules: [rule] }], 8), call_association_clients: clientsHandler });
    expect(document.querySelector(`[data-rule="${RULE_ID}"] strong`)?.textContent).toBe(words);
    expect(document.body.textContent).not.toContain(id);
    // The rule's window as days, never as the stored timestamps.
    const row = document.querySelector(`[data-rule="${RULE_ID}"]`)?.textContent ?? "";
    expect(row).not.toMatch(/\d{4}-\d{2}-\d{2}|T00:00/);
    if (language === "en") expect(row).toContain("From Mar 1, 2025, before Jun 1, 2025");
  });

  it("says when the sales desk has no client to tie a rule to", async () => {
    await mount({ connector_own_calls_list: () => pageOf([granola], 8), call_association_clients: () => ({ ...salesClients, accounts: [], contacts: null }) });
    await press(screen.getByRole("button", { name: "New rule" }));
    const form = screen.getByRole("form", { name: "New rule" });
    expect(within(form).getByText("The sales desk has no clients yet, so there is nothing to tie calls to.")).toBeTruthy();
    expect(within(form).queryByRole("combobox")).toBeNull();
  });

  it("reads the sales desk's clients again when a rule is begun, so one added meanwhile can be picked", async () => {
    let listed = { ...salesClients, accounts: [], contacts: null } as unknown as typeof salesClients;
    await mount({ connector_own_calls_list: () => pageOf([granola], 8), call_association_clients: () => listed });
    listed = salesClients;
    await press(screen.getByRole("button", { name: "New rule" }));
    const form = screen.getByRole("form", { name: "New rule" });
    expect(await within(form).findByRole("combobox")).toBeTruthy();
  });

  it.each([
    ["runtime error: call_authority_unavailable", /Your team sign-in for this workspace could not be confirmed/],
    ["runtime error: call_connections_unavailable", "Your call connections could not be read or changed right now."],
  ])("words a refused listing (%s)", async (error, words) => {
    await mount({
      connector_own_calls_list: () => {
        throw error;
      },
    });
    expect(screen.getByRole("alert").textContent).toMatch(words);
  });
});
