import { fireEvent, render, screen, within } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { CrmAccount, CrmContact, CrmHistoryItem, CrmSnapshot } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge } from "../../test/fake-bridge";
import { SalesDesk, type SalesTab } from "./SalesDesk";

const HASH = "a".repeat(64);
const DELETED = "d".repeat(64);
const UUID4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function account(slug: string, over: Partial<CrmAccount> = {}): CrmAccount {
  return {
    norvEventRefs: null,
    recordHash: HASH,
    slug,
    name: `Company ${slug}`,
    industry: "Retail",
    size: "smb",
    geo: "EU",
    parentAccount: null,
    website: null,
    hq: null,
    employees: null,
    status: null,
    icpFit: null,
    preferredLanguage: "en",
    created: "2026-11-02",
    lastTouched: null,
    nextAction: null,
    nextActionBy: null,
    body: "",
    ...over,
  };
}

function contact(slug: string, over: Partial<CrmContact> = {}): CrmContact {
  return {
    norvEventRefs: null,
    recordHash: HASH,
    slug,
    name: `Person ${slug}`,
    account: "acme",
    title: "CTO",
    email: "ana@acme.example",
    phone: null,
    role: null,
    sourceRoles: [],
    crmStatus: null,
    crmSubstatus: null,
    followUpOn: null,
    created: "2026-11-02",
    preferredLanguage: "en",
    lastTouched: null,
    nextAction: null,
    nextActionBy: null,
    body: "met at the fair",
    ...over,
  };
}

function entry(id: string, over: Partial<CrmHistoryItem> = {}): CrmHistoryItem {
  return {
    id,
    channel: "call",
    occurredAt: "2026-12-01T10:00:00Z",
    summary: `Touch ${id}`,
    body: "",
    accountId: "acme",
    contactId: null,
    dealId: null,
    leadId: null,
    direction: null,
    nextStep: null,
    nextStepBy: null,
    recordHash: HASH,
    ...over,
  };
}

const desk = (accounts: CrmAccount[], contacts: CrmContact[] = []): CrmSnapshot => ({
  accounts,
  contacts,
  deals: [],
  fetchedAt: "now",
  viewerId: "u1",
  viewerIsAdmin: true,
});

async function show(tab: SalesTab, handlers: Record<string, (args: unknown) => unknown>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <SalesDesk tenantId="t-1" tab={tab} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(target: HTMLElement) {
  await act(async () => {
    fireEvent.click(target);
    await flush(20);
  });
}

const card = (slug: string) => document.querySelector(`[data-client="${slug}"]`) as HTMLElement;

describe("a client's edit form", () => {
  it("shows every field of a person and sends only the touched ones under the write keys", async () => {
    const bridge = await show("clients", {
      crm_snapshot: () => desk([account("acme"), account("globex")], [contact("ana")]),
      crm_client_update: () => ({ record_hash: "b".repeat(64) }),
    });
    await click(within(card("ana")).getByText("Edit"));
    const form = within(card("ana")).getByRole("form", { name: "Edit Person ana" });
    for (const label of ["Name", "Company", "Title", "Email", "Phone", "Role", "Language", "Notes"])
      expect(within(form).getByLabelText(label)).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Company"), { target: { value: "globex" } });
    fireEvent.change(within(form).getByLabelText("Title"), { target: { value: "" } });
    fireEvent.change(within(form).getByLabelText("Notes"), { target: { value: "" } });
    await click(within(form).getByText("Save"));
    expect(bridge.callsOf("crm_client_update")).toEqual([
      { tenantId: "t-1", kind: "contact", id: "ana", expectedRecordHash: HASH, set: { account_id: "globex", title: null, body: "" } },
    ]);
  });

  it("shows every field of a company and sends nothing when nothing changed", async () => {
    const bridge = await show("clients", {
      crm_snapshot: () => desk([account("acme", { hq: "Lyon", icpFit: "B" })]),
      crm_client_update: () => ({ record_hash: "b".repeat(64) }),
    });
    await click(within(card("acme")).getByText("Edit"));
    const form = within(card("acme")).getByRole("form", { name: "Edit Company acme" });
    const labels = ["Name", "Industry", "Website", "Headquarters", "Region", "Size", "Employees", "Language", "Lifecycle", "Fit (A to D)", "Notes"];
    for (const label of labels) expect(within(form).getByLabelText(label)).toBeTruthy();
    expect((within(form).getByLabelText("Headquarters") as HTMLInputElement).value).toBe("Lyon");
    await click(within(form).getByText("Save"));
    expect(bridge.callsOf("crm_client_update")).toEqual([]);
    fireEvent.change(within(form).getByLabelText("Fit (A to D)"), { target: { value: "A" } });
    fireEvent.change(within(form).getByLabelText("Language"), { target: { value: "es" } });
    await click(within(form).getByText("Save"));
    expect(bridge.callsOf("crm_client_update")).toEqual([
      { tenantId: "t-1", kind: "account", id: "acme", expectedRecordHash: HASH, set: { preferred_language: "es", icp_fit: "A" } },
    ]);
  });
});

describe("a client's words in the member's language", () => {
  afterEach(() => writeStored(StorageKeys.localePreference, "en"));
  it.each([
    ["en", "smb", "en", "Size", "Language", "Small business", "English", ["Fortune 100", "Mid-market", "Small business", "Solo"]],
    ["es", "mid-market", "es", "Tamaño", "Idioma", "Mediana empresa", "Español", ["Fortune 100", "Mediana empresa", "Pequeña empresa", "Autónomo"]],
    // A value kept from elsewhere stays chosen, and is named where the language names it.
    ["en", "regional", "fr", "Size", "Language", "regional", "French", ["Fortune 100", "Mid-market", "Small business", "Solo", "regional"]],
  ] as const)("in %s the form names size %s and language %s in words", async (language, size, preferred, sizeLabel, languageLabel, sizeShown, languageShown, sizes) => {
    writeStored(StorageKeys.localePreference, language);
    await show("clients", { crm_snapshot: () => desk([account("acme", { size, preferredLanguage: preferred })]) });
    await click(within(card("acme")).getByText(language === "en" ? "Edit" : "Editar"));
    const sizeSelect = within(card("acme")).getByLabelText(sizeLabel) as HTMLSelectElement;
    const languageSelect = within(card("acme")).getByLabelText(languageLabel) as HTMLSelectElement;
    expect(sizeSelect.selectedOptions[0].textContent).toBe(sizeShown);
    expect(sizeSelect.value).toBe(size);
    expect([...sizeSelect.options].map((o) => o.textContent)).toEqual(sizes);
    expect(languageSelect.selectedOptions[0].textContent).toBe(languageShown);
    expect(languageSelect.value).toBe(preferred);
  });

  it.each([
    ["en", /Dec 1, 2026/],
    ["es", /1 dic 2026/],
  ] as const)("dates activity in %s as the rest of the interface does, never as a stamp", async (language, shown) => {
    writeStored(StorageKeys.localePreference, language);
    await show("clients", {
      crm_snapshot: () => desk([account("acme")]),
      crm_history: () => ({ items: [entry("e1")], total: 1, limit: 50, offset: 0, nextOffset: null, generation: "g1", order: "newest_first" }),
    });
    await click(within(card("acme")).getByText(language === "en" ? "Activity" : "Actividad"));
    const row = document.querySelector('[data-entry="e1"]') as HTMLElement;
    expect(row.textContent).toMatch(shown);
    expect(row.textContent).not.toContain("2026-12-01T");
    // The boxes to log a touch say what they are for on screen, not only to a screen reader.
    const logForm = within(card("acme")).getByRole("form", { name: language === "en" ? "Log a touch" : "Registrar un contacto" });
    for (const box of logForm.querySelectorAll("input:not([type=checkbox])")) expect(box.closest("label")?.textContent?.trim()).not.toBe("");
  });
});

describe("deleting and restoring", () => {
  it("puts a deleted company back with the hash its delete answered", async () => {
    let gone = false;
    const bridge = await show("clients", {
      crm_snapshot: () => desk(gone ? [] : [account("acme")]),
      crm_client_update: (args) => {
        const set = (args as { set: Record<string, unknown> }).set;
        gone = set.deleted === "true";
        return { record_hash: gone ? DELETED : "c".repeat(64) };
      },
    });
    await click(within(card("acme")).getByText("Delete"));
    expect(card("acme")).toBeNull();
    const removed = screen.getByRole("region", { name: "Deleted just now" });
    await click(within(removed).getByText("Restore"));
    expect(bridge.callsOf("crm_client_update")).toEqual([
      { tenantId: "t-1", kind: "account", id: "acme", expectedRecordHash: HASH, set: { deleted: "true" } },
      { tenantId: "t-1", kind: "account", id: "acme", expectedRecordHash: DELETED, set: { deleted: null } },
    ]);
    expect(card("acme")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Deleted just now" })).toBeNull();
  });

  it("keeps a company with open deals and offers nothing to restore", async () => {
    const bridge = await show("clients", {
      crm_snapshot: () => desk([account("acme")]),
      crm_client_update: () => {
        throw "runtime error: client_has_open_deals";
      },
    });
    await click(within(card("acme")).getByText("Delete"));
    expect(bridge.callsOf("crm_client_update")).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe("This company still has open deals.");
    expect(card("acme")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Deleted just now" })).toBeNull();
  });

  it("offers no delete to a member who is not an admin", async () => {
    await show("clients", { crm_snapshot: () => ({ ...desk([account("acme")]), viewerIsAdmin: false }) });
    expect(within(card("acme")).queryByText("Delete")).toBeNull();
  });

  it("puts a deleted activity entry back with its new hash, and keeps it listed when the restore is refused", async () => {
    let deleted = false;
    let refuse = true;
    const bridge = await show("clients", {
      crm_snapshot: () => desk([account("acme")]),
      crm_history: () => ({ items: deleted ? [] : [entry("e1")], total: deleted ? 0 : 1, limit: 50, offset: 0, nextOffset: null, generation: "g1", order: "newest_first" }),
      crm_touch_update: (args) => {
        const set = (args as { set: Record<string, unknown> }).set;
        if (set.deleted === null && refuse) throw "runtime error: client_denied";
        deleted = set.deleted === "true";
        return { record_hash: deleted ? DELETED : "c".repeat(64) };
      },
    });
    await click(within(card("acme")).getByText("Activity"));
    const entryRow = document.querySelector('[data-entry="e1"]') as HTMLElement;
    await click(within(entryRow).getByText("Delete"));
    expect(document.querySelector('[data-entry="e1"]')).toBeNull();
    const removed = document.querySelector('[data-removed-entry="e1"]') as HTMLElement;
    await click(within(removed).getByText("Restore"));
    expect(within(card("acme")).getByRole("alert").textContent).toBe("You may not change this record.");
    expect(document.querySelector('[data-removed-entry="e1"]')).toBeTruthy();
    refuse = false;
    await click(within(document.querySelector('[data-removed-entry="e1"]') as HTMLElement).getByText("Restore"));
    expect(bridge.callsOf("crm_touch_update")).toEqual([
      { tenantId: "t-1", id: "e1", expectedRecordHash: HASH, set: { deleted: "true" } },
      { tenantId: "t-1", id: "e1", expectedRecordHash: DELETED, set: { deleted: null } },
      { tenantId: "t-1", id: "e1", expectedRecordHash: DELETED, set: { deleted: null } },
    ]);
    expect(document.querySelector('[data-entry="e1"]')).toBeTruthy();
    expect(document.querySelector('[data-removed-entry="e1"]')).toBeNull();
  });
});

describe("an activity entry's edit", () => {
  it("sends only the words the member changed, against the hash the entry was read with", async () => {
    const bridge = await show("clients", {
      crm_snapshot: () => desk([account("acme")]),
      crm_history: () => ({ items: [entry("e1", { body: "old notes" })], total: 1, limit: 50, offset: 0, nextOffset: null, generation: "g1", order: "newest_first" }),
      crm_touch_update: () => ({ record_hash: "c".repeat(64) }),
    });
    await click(within(card("acme")).getByText("Activity"));
    await click(within(document.querySelector('[data-entry="e1"]') as HTMLElement).getByText("Edit"));
    const form = screen.getByRole("form", { name: "Edit the entry" });
    fireEvent.change(within(form).getByLabelText("Summary"), { target: { value: "Called about the renewal" } });
    fireEvent.change(within(form).getByLabelText("Notes"), { target: { value: "" } });
    await click(within(form).getByText("Save"));
    expect(bridge.callsOf("crm_touch_update")).toEqual([
      { tenantId: "t-1", id: "e1", expectedRecordHash: HASH, set: { summary: "Called about the renewal", body: "" } },
    ]);
    expect(screen.queryByRole("form", { name: "Edit the entry" })).toBeNull();
  });
});

describe("an activity entry's opened form", () => {
  // The stylesheets the desk page loads, applied for real, so the rule that wins is the one tested.
  const read = (path: string) => readFileSync(resolve(import.meta.dirname, "../../styles", path), "utf8");
  afterEach(() => {
    document.head.innerHTML = "";
  });

  it("spans the entry's row below its words, its boxes laid out as the touch form's", async () => {
    const style = document.createElement("style");
    style.textContent = ["base.css", "components.css", "layout.css", "pages.css"].map(read).join("\n");
    document.head.append(style);
    await show("clients", {
      crm_snapshot: () => desk([account("acme")]),
      crm_history: () => ({ items: [entry("e1")], total: 1, limit: 50, offset: 0, nextOffset: null, generation: "g1", order: "newest_first" }),
    });
    await click(within(card("acme")).getByText("Activity"));
    const row = document.querySelector('[data-entry="e1"]') as HTMLElement;
    await click(within(row).getByText("Edit"));
    const form = screen.getByRole("form", { name: "Edit the entry" });
    expect(form.parentElement).toBe(row);
    const s = getComputedStyle(form);
    // A whole line of the row to itself, never a column beside the entry's words.
    expect([s.flexGrow, s.flexBasis, s.minWidth]).toEqual(["1", "100%", "0px"]);
    const touch = screen.getByRole("form", { name: "Log a touch" });
    const look = (f: HTMLElement) =>
      [...f.querySelectorAll("label.field")].map((label) => {
        const box = getComputedStyle(label.querySelector("input, textarea") as HTMLElement);
        const l = getComputedStyle(label);
        return [l.display, l.flexDirection, l.width, l.maxWidth, box.width, box.maxWidth];
      });
    expect(look(form)[0]).toEqual(look(touch)[0]);
  });
});

describe("the statuses", () => {
  it("sets first statuses by stage, then renames one against the saved names", async () => {
    let pipeline: { name: string; stage: string }[] = [];
    const bridge = await show("statuses", {
      crm_snapshot: () => ({ ...desk([]), pipeline, canEditPipeline: true }),
      crm_pipeline_put: (args) => {
        pipeline = (args as { setup: { statuses: { name: string; stage: string }[] } }).setup.statuses;
        return { moved: 1, unresolved_count: 0 };
      },
    });
    await click(screen.getByText("Add a status"));
    fireEvent.change(screen.getByLabelText("Status 1"), { target: { value: "Fresh" } });
    await click(screen.getByText("Add a status"));
    fireEvent.change(screen.getByLabelText("Status 2"), { target: { value: "Quoted" } });
    fireEvent.change(screen.getByLabelText("Stage 2"), { target: { value: "Proposal" } });
    await click(screen.getByText("Save"));
    expect(screen.getByRole("status").textContent).toBe("1 deals moved");
    fireEvent.change(screen.getByLabelText("Status 2"), { target: { value: "Quote sent" } });
    await click(screen.getByText("Save"));
    const statuses = [{ name: "Fresh", stage: "Lead" }];
    expect(bridge.callsOf("crm_pipeline_put")).toEqual([
      { tenantId: "t-1", setup: { statuses: [...statuses, { name: "Quoted", stage: "Proposal" }], moves: {}, unplaced: { Lead: "Fresh", Proposal: "Quoted" }, close_reasons: { won: [], lost: [] } } },
      { tenantId: "t-1", setup: { statuses: [...statuses, { name: "Quote sent", stage: "Proposal" }], moves: { Quoted: "Quote sent" }, unplaced: {}, close_reasons: { won: [], lost: [] } } },
    ]);
  });
});

describe("the panel form", () => {
  it("has twelve name fields, sends the filled ones in order and reuses its save id only for a retry of the same names", async () => {
    let fail = true;
    const bridge = await show("panels", {
      crm_snapshot: () => desk([]),
      crm_panels: () => ({ panels: [] }),
      crm_panel_save: () => {
        if (fail) throw "runtime error: panel_offline";
        return null;
      },
    });
    const fields = Array.from({ length: 12 }, (_, i) => screen.getByLabelText(`Person ${i + 1}`));
    expect(screen.queryByLabelText("Person 13")).toBeNull();
    fireEvent.change(fields[1], { target: { value: "Ana" } });
    fireEvent.change(fields[11], { target: { value: "Luis" } });
    await click(screen.getByText("Save panel"));
    await click(screen.getByText("Save panel"));
    fireEvent.change(fields[4], { target: { value: "Zoe" } });
    fail = false;
    await click(screen.getByText("Save panel"));
    const saves = bridge.callsOf("crm_panel_save") as { tenantId: string; saveId: string; admired: string[] }[];
    expect(saves.map((c) => c.admired)).toEqual([["Ana", "Luis"], ["Ana", "Luis"], ["Ana", "Zoe", "Luis"]]);
    expect(saves.every((c) => UUID4.test(c.saveId))).toBe(true);
    expect(saves[1].saveId).toBe(saves[0].saveId);
    expect(saves[2].saveId).not.toBe(saves[0].saveId);
    expect(screen.getByRole("status").textContent).toBe("Panel saved");
  });
});
