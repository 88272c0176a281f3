import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CoachingNote, CrmContact, CrmDeal, CrmSnapshot } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { coachingTexts } from "./coaching-texts";
import { CLAUDE_CONNECTORS_URL, CoachingTab, newestFirst, reviewTargets } from "./CoachingTab";
import { SalesDesk } from "./SalesDesk";

function note(noteId: string, savedAt: string, quote?: string, dealId = "acme-pilot"): CoachingNote {
  return { noteId, dealId, source: "email", notes: [{ kind: "ask", text: `Note ${noteId}`, ...(quote ? { quote } : {}) }], savedAt };
}

function contact(slug: string, email: string | null, name = `Person ${slug}`): CrmContact {
  return {
    norvEventRefs: null,
    recordHash: null,
    slug,
    name,
    account: "acme",
    title: null,
    email,
    phone: null,
    role: null,
    sourceRoles: [],
    crmStatus: null,
    crmSubstatus: null,
    followUpOn: null,
    created: "2026-03-01",
    preferredLanguage: "en",
    lastTouched: null,
    nextAction: null,
    nextActionBy: null,
    body: "",
  };
}

function deal(slug: string, contacts: string[], name = `Deal ${slug}`): CrmDeal {
  return {
    recordHash: "a".repeat(64),
    slug,
    name,
    account: "acme",
    contacts,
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
    created: "2026-03-01",
    lastTouched: null,
    nextAction: null,
    nextActionBy: null,
    lostReason: null,
    body: "",
  };
}

const snapshotOf = (contacts: CrmContact[] | null, deals: CrmDeal[]): CrmSnapshot => ({ accounts: [], contacts, deals, fetchedAt: "now" });
const EMPTY = snapshotOf([], []);

async function mount(handlers: Record<string, Handler>, props: { onReview?: (task: string, context: string) => void; accountId?: string | null } = {}) {
  const bridge = installBridge({ crm_snapshot: () => EMPTY, ...handlers });
  const view = (runsEnded: number) => (
    <LocaleProvider>
      <CoachingTab tenantId="t-1" accountId={props.accountId === undefined ? "work" : props.accountId} onReview={props.onReview} runsEnded={runsEnded} />
    </LocaleProvider>
  );
  const rendered = render(view(0));
  await act(() => flush(20));
  return { bridge, endRun: async (n: number) => {
    rendered.rerender(view(n));
    await act(() => flush(20));
  } };
}

describe("CoachingTab", () => {
  const en = coachingTexts.en;
  const section = () => screen.getByRole("region", { name: en.mailTitle });
  it.each([
    ["connected", en.connected, null],
    ["reconnect", en.reconnect, en.openConnectors],
    ["not_connected", en.notConnected, en.openConnectors],
    ["not_signed_in", en.notSignedIn, en.openClaudeSection],
    ["not_granted", en.notGranted, en.openGrants],
    ["unavailable", en.unavailable, en.openClaudeSection],
    ["a state from a newer back end", en.unavailable, en.openClaudeSection],
  ])("shows the mail state %s with its fix", async (state, text, fix) => {
    const { bridge } = await mount({ crm_email_connection: () => ({ state }), crm_coaching_notes: () => [] });
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(bridge.callsOf("crm_email_connection")).toEqual([{ crmTenant: "t-1", accountId: "work" }]);
    const offered = [en.openConnectors, en.openClaudeSection, en.openGrants].filter((name) => within(section()).queryByText(name) !== null);
    expect(offered).toEqual(fix === null ? [] : [fix]);
  });

  it.each([
    [en.openClaudeSection, "not_signed_in", "/connect/#connect-claude-accounts"],
    [en.openGrants, "not_granted", "/connect/#connect-claude-accounts-grants"],
  ])("links %s to its place on Connect", async (name, state, href) => {
    await mount({ crm_email_connection: () => ({ state }), crm_coaching_notes: () => [] });
    expect(within(section()).getByRole("link", { name }).getAttribute("href")).toBe(href);
  });

  it("opens Claude's connector settings in the browser and checks again when asked", async () => {
    const { bridge } = await mount({ crm_email_connection: () => ({ state: "not_connected" }), crm_coaching_notes: () => [], open_external_url: () => null });
    await act(async () => {
      fireEvent.click(within(section()).getByRole("button", { name: en.openConnectors }));
      await flush(5);
    });
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: CLAUDE_CONNECTORS_URL }]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en.checkAgain }));
      await flush(20);
    });
    expect(bridge.callsOf("crm_email_connection")).toHaveLength(2);
  });

  it("asks without an account when the composer has none", async () => {
    const { bridge } = await mount({ crm_email_connection: () => ({ state: "connected" }), crm_coaching_notes: () => [] }, { accountId: null });
    expect(bridge.callsOf("crm_email_connection")).toEqual([{ crmTenant: "t-1", accountId: null }]);
  });

  it("lists the notes newest first with the seller's quoted words and the deal's name", async () => {
    await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_snapshot: () => snapshotOf([], [deal("acme-pilot", [], "Acme pilot")]),
      crm_coaching_notes: () => [note("old", "2026-03-01T08:00:00Z"), note("new", "2026-03-05T08:00:00Z", "I will send the plan Friday")],
    });
    const notes = within(screen.getByRole("region", { name: en.notesTitle }));
    const items = notes.getAllByRole("listitem").map((li) => li.textContent ?? "");
    expect(items).toHaveLength(2);
    expect(items[0]).toContain("Note new");
    expect(items[0]).toContain("“I will send the plan Friday”");
    expect(items[0]).toContain("On Acme pilot");
    expect(items[1]).toContain("Note old");
  });

  it("reads the notes again once a run has ended", async () => {
    const kept: CoachingNote[] = [];
    const { bridge, endRun } = await mount({ crm_email_connection: () => ({ state: "connected" }), crm_coaching_notes: () => [...kept] });
    expect(screen.getByText(en.notesEmpty)).toBeTruthy();
    kept.push(note("saved", "2026-03-06T08:00:00Z", "Two teams works for us."));
    await endRun(1);
    expect(bridge.callsOf("crm_coaching_notes")).toHaveLength(2);
    expect(screen.getByText("Note saved")).toBeTruthy();
    // The mail is not asked again for a run's end.
    expect(bridge.callsOf("crm_email_connection")).toHaveLength(1);
  });

  it("hands the composer a review of the last email with a contact, on its deal", async () => {
    const tasks: [string, string][] = [];
    await mount(
      {
        crm_email_connection: () => ({ state: "connected" }),
        crm_coaching_notes: () => [],
        crm_snapshot: () => snapshotOf([contact("ana", "ana@acme.io", "Ana Ruiz"), contact("bo", "bo@acme.io", "Bo Lind")], [deal("acme-pilot", ["ana"], "Acme pilot")]),
      },
      { onReview: (task, context) => tasks.push([task, context]) },
    );
    const review = within(screen.getByRole("region", { name: en.reviewTitle }));
    fireEvent.click(review.getByRole("button", { name: "Review my last email with Ana Ruiz" }));
    fireEvent.click(review.getByRole("button", { name: "Review my last email with Bo Lind" }));
    // The member reads names; the ids the model needs travel in the run's context.
    expect(tasks).toEqual([
      [
        "Review my last email with Ana Ruiz on the deal Acme pilot.",
        "The conversation to review is with the contact Ana Ruiz (contact ana).\nIt belongs to the deal Acme pilot (deal acme-pilot).",
      ],
      ["Review my last email with Bo Lind.", "The conversation to review is with the contact Bo Lind (contact bo)."],
    ]);
  });

  it.each([
    ["a snapshot that could not be read", () => Promise.reject("runtime error: snapshot_unreachable"), 0],
    ["no contact with an address", () => snapshotOf([contact("ana", null), contact("bo", "  ")], [deal("d", ["ana", "bo"])]), 0],
  ])("offers no review with %s and still shows the notes", async (_, snapshot, buttons) => {
    await mount({ crm_email_connection: () => ({ state: "connected" }), crm_coaching_notes: () => [note("n", "2026-03-01")], crm_snapshot: snapshot });
    expect(screen.queryAllByRole("button", { name: /Review my last email/ })).toHaveLength(buttons);
    expect(screen.getByText("Note n")).toBeTruthy();
  });

  it("says when the deals could not be read, and Try again reads them again", async () => {
    const answers: Handler[] = [
      () => Promise.reject("runtime error: snapshot_unreachable"),
      () => snapshotOf([contact("ana", "ana@acme.io", "Ana Ruiz")], [deal("acme-pilot", ["ana"], "Acme pilot")]),
    ];
    const { bridge } = await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_coaching_notes: () => [],
      crm_snapshot: (args) => answers.shift()!(args),
    });
    const alert = screen.getByRole("alert");
    expect(alert.querySelector("p")?.textContent).toBe("The sales desk could not be reached.");
    fireEvent.click(within(alert).getByRole("button", { name: "Try again" }));
    await act(() => flush(20));
    expect(bridge.callsOf("crm_snapshot")).toHaveLength(2);
    expect(screen.getByRole("button", { name: /Review my last email with Ana Ruiz/ })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  const OFF = () => Promise.reject("runtime error: sales_not_active");
  const es = coachingTexts.es;
  it.each([
    ["en", "both reads", OFF, OFF, "The sales desk is not turned on for this workspace yet.", "Turn on the sales desk", en.notesTitle],
    ["es", "both reads", OFF, OFF, "La mesa de ventas aún no está activada en este espacio.", "Activar la mesa de ventas", es.notesTitle],
    // A notes read that failed otherwise says nothing beside the notice.
    ["en", "the deals, the notes failing otherwise", OFF, () => Promise.reject("runtime error: coaching notes unavailable (500)"), "The sales desk is not turned on for this workspace yet.", "Turn on the sales desk", en.notesTitle],
    ["es", "the notes alone", () => snapshotOf([], []), OFF, "La mesa de ventas aún no está activada en este espacio.", "Activar la mesa de ventas", es.notesTitle],
  ] as const)("with the desk off (%s, %s) says so once with the way to turn it on, and no failure", async (language, _, snapshot, notes, notice, turnOn, notesTitle) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({ crm_email_connection: () => ({ state: "connected" }), crm_snapshot: snapshot, crm_coaching_notes: notes });
    expect(screen.getAllByText(notice)).toHaveLength(1);
    expect(screen.getByRole("button", { name: turnOn })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: language === "en" ? "Try again" : "Intentar de nuevo" })).toBeNull();
    expect(screen.queryByRole("region", { name: notesTitle })).toBeNull();
    expect(document.body.textContent).not.toMatch(/Something went wrong|Algo salió mal|sales_not_active|\(500\)/);
  });

  it("turned on from the tab, reads the deals and the notes again and shows them, no reload", async () => {
    let on = false;
    const { bridge } = await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_snapshot: () => (on ? snapshotOf([contact("ana", "ana@acme.io", "Ana Ruiz")], [deal("acme-pilot", ["ana"], "Acme pilot")]) : OFF()),
      crm_coaching_notes: () => (on ? [note("kept", "2026-03-01")] : OFF()),
      crm_activate_sales: () => {
        on = true;
        return { activated: true };
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Turn on the sales desk" }));
      await flush(20);
    });
    expect(bridge.callsOf("crm_activate_sales")).toEqual([{ crmTenant: "t-1" }]);
    expect(bridge.callsOf("crm_snapshot")).toHaveLength(2);
    expect(bridge.callsOf("crm_coaching_notes")).toHaveLength(2);
    expect(screen.queryByText(/not turned on/)).toBeNull();
    expect(screen.getByRole("button", { name: "Review my last email with Ana Ruiz" })).toBeTruthy();
    expect(within(screen.getByRole("region", { name: en.notesTitle })).getByText("Note kept")).toBeTruthy();
    // The mail row is not asked again for the desk coming on.
    expect(bridge.callsOf("crm_email_connection")).toHaveLength(1);
  });

  it("shows a notes failure as the back end words it", async () => {
    await mount({
      crm_email_connection: () => ({ state: "connected" }),
      crm_coaching_notes: () => {
        throw "runtime error: coaching notes unreadable";
      },
    });
    expect(screen.getByText(/coaching notes unreadable/)).toBeTruthy();
    expect(screen.queryByText(en.notesEmpty)).toBeNull();
  });

  it("keeps equal save times in the order given", () => {
    const order = newestFirst([note("a", "2026-03-01"), note("b", "2026-03-02"), note("c", "2026-03-01")]).map((n) => n.noteId);
    expect(order).toEqual(["b", "a", "c"]);
  });
});

describe("reviewTargets", () => {
  const ana = contact("ana", "ana@acme.io");
  const bo = contact("bo", "bo@acme.io");
  const cy = contact("cy", null);
  const pairs = (s: CrmSnapshot) => reviewTargets(s).map((r) => `${r.deal?.slug ?? "-"}:${r.contact.slug}`);
  it.each([
    ["each deal's contacts in the deal's order", snapshotOf([ana, bo], [deal("d1", ["bo", "ana"])]), ["d1:bo", "d1:ana"]],
    ["a contact on two deals once per deal", snapshotOf([ana], [deal("d1", ["ana"]), deal("d2", ["ana"])]), ["d1:ana", "d2:ana"]],
    ["contacts on no deal after the deals", snapshotOf([bo, ana], [deal("d1", ["ana"])]), ["d1:ana", "-:bo"]],
    ["no contact without an address, nor a deal's unknown one", snapshotOf([cy, ana], [deal("d1", ["cy", "gone", "ana"])]), ["d1:ana"]],
    ["no contacts read", snapshotOf(null, [deal("d1", ["ana"])]), []],
  ])("%s", (_, snapshot, expected) => {
    expect(pairs(snapshot)).toEqual(expected);
  });
});

describe("the deal card's coaching notes", () => {
  it("shows each deal only its own notes, newest first", async () => {
    installBridge({
      crm_snapshot: () => snapshotOf([], [deal("acme-pilot", []), deal("other", [])]),
      crm_coaching_notes: () => [note("first", "2026-03-01", undefined, "acme-pilot"), note("elsewhere", "2026-03-02", undefined, "other"), note("second", "2026-03-03", "Two teams works", "acme-pilot")],
    });
    render(
      <LocaleProvider>
        <SalesDesk tenantId="t-1" tab="deals" />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    const card = within(document.querySelector('[data-deal="acme-pilot"]') as HTMLElement);
    const items = within(card.getByRole("region", { name: coachingTexts.en.notesTitle })).getAllByRole("listitem").map((li) => li.textContent ?? "");
    expect(items.map((text) => text.match(/Note (\w+)/)?.[1])).toEqual(["second", "first"]);
    expect(items[0]).toContain("“Two teams works”");
    const other = within(document.querySelector('[data-deal="other"]') as HTMLElement);
    expect(other.getByText("Note elsewhere")).toBeTruthy();
    expect(other.queryByText("Note first")).toBeNull();
  });

  it("leaves a card without notes as it was", async () => {
    installBridge({ crm_snapshot: () => snapshotOf([], [deal("quiet", [])]), crm_coaching_notes: () => [note("x", "2026-03-01", undefined, "elsewhere")] });
    render(
      <LocaleProvider>
        <SalesDesk tenantId="t-1" tab="deals" />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    const card = within(document.querySelector('[data-deal="quiet"]') as HTMLElement);
    expect(card.queryByRole("region", { name: coachingTexts.en.notesTitle })).toBeNull();
  });
});
