import { describe, expect, it } from "vitest";
import { CODE_SENTENCES, boardColumns, clientForm, mine, panelNames, quoted, companyName, refusalCode, refusalSentence, refusedFields, rereads, touchedSet } from "./sales-model";

const deal = (slug: string, stage: string, pipelineStatus?: string, ownerId?: string) => ({ slug, stage, pipelineStatus, ownerId });

describe("boardColumns", () => {
  it("groups by the workspace's statuses, unknown ones under other", () => {
    const cols = boardColumns([deal("a", "Lead", "New"), deal("b", "Proposal", "Gone"), deal("c", "Lead")], [
      { name: "New", stage: "Lead" },
      { name: "Sent", stage: "Proposal" },
    ]);
    expect(cols.map((c) => [c.label, c.deals.map((d) => d.slug)])).toEqual([
      ["New", ["a"]],
      ["Sent", []],
      ["other", ["b", "c"]],
    ]);
  });
  it("groups by stage without statuses and keeps an unknown stage apart", () => {
    const cols = boardColumns([deal("a", "Closed-Won"), deal("b", "Scoping")], undefined);
    expect(cols.map((c) => c.label)).toEqual(["Lead", "Discovery", "Proposal", "Negotiation", "Closed-Won", "Closed-Lost", "other"]);
    expect(cols[4].deals.map((d) => d.slug)).toEqual(["a"]);
    expect(cols[6].deals.map((d) => d.slug)).toEqual(["b"]);
  });
  it("shows no other column when every deal fits", () => {
    expect(boardColumns([deal("a", "Lead")], []).map((c) => c.key)).not.toContain("other");
  });
  it("takes Mine by the viewer's id only", () => {
    expect(mine([deal("a", "Lead", undefined, "u1"), deal("b", "Lead", undefined, "u2")], "u1").map((d) => d.slug)).toEqual(["a"]);
    expect(mine([deal("a", "Lead", undefined, "u1")], undefined)).toEqual([]);
  });
});

describe("quoted", () => {
  it("keeps an unquoted deal apart from a zero quote", () => {
    expect(quoted(null, "EUR", "en")).toBeNull();
    expect(quoted("0", null, "en")).toBe("0");
  });

  it.each([
    ["24000", "EUR", "24,000 EUR", "24.000 EUR"],
    ["1250000.50", "USD", "1,250,000.50 USD", "1.250.000,50 USD"],
    ["n/a", "EUR", "n/a EUR", "n/a EUR"],
  ])("writes %s %s as Home writes amounts", (value, currency, en, es) => {
    expect(quoted(value, currency, "en")).toBe(en);
    expect(quoted(value, currency, "es")).toBe(es);
  });
});

describe("companyName", () => {
  const accounts = [{ slug: "acme", name: "Acme S.L." }];
  it.each([
    ["acme", "Acme S.L."],
    ["unlisted", "unlisted"],
  ])("names %s as %s", (account, name) => expect(companyName(account, accounts)).toBe(name));
});

describe("touchedSet", () => {
  it("sends only the changed fields, an emptied one as null, an emptied body as text", () => {
    const before = { name: "Acme", industry: "Retail", website: "https://a.example", body: "notes" };
    const after = { name: "Acme", industry: "  ", website: "https://b.example", body: "" };
    expect(touchedSet(before, after)).toEqual({ industry: null, website: "https://b.example", body: "" });
  });
  it("is empty when nothing changed, also for a field absent before and cleared now", () => {
    expect(touchedSet({ name: "A" }, { name: "A", title: "" })).toEqual({});
  });
  it.each([
    ["kept as empty text and left alone", { name: "A", industry: "", geo: "" }, { name: "B", industry: "", geo: "" }, { name: "B" }],
    ["kept as blanks and left alone", { name: "A", industry: "  " }, { name: "A", industry: "  " }, {}],
    ["kept as empty text and filled", { name: "A", industry: "" }, { name: "A", industry: "Ports" }, { industry: "Ports" }],
    ["an empty body left alone", { name: "A", body: "" }, { name: "A", body: "" }, {}],
  ])("for a field %s sends only what changed", (_, before, after, sent) => {
    expect(touchedSet(before, after)).toEqual(sent);
  });
});

describe("refusal codes", () => {
  it("reads the code after the kind prefix and the named fields", () => {
    expect(refusalCode("runtime error: client_changed")).toBe("client_changed");
    expect(refusalCode("runtime error: client_invalid:close_date,stage")).toBe("client_invalid");
    expect(refusedFields("runtime error: client_invalid:close_date,stage")).toEqual(["close_date", "stage"]);
    expect(refusedFields("runtime error: client_invalid")).toEqual([]);
  });
  it("re-reads after a changed record or an authority code, never otherwise", () => {
    expect(rereads("client_changed")).toBe(true);
    expect(rereads("call_authority_unavailable")).toBe(true);
    expect(rereads("call_authority_closed")).toBe(true);
    expect(rereads("client_unavailable")).toBe(false);
    expect(rereads("client_invalid")).toBe(false);
  });
  it("has one sentence per code in both languages", () => {
    expect(Object.keys(CODE_SENTENCES.es).sort()).toEqual(Object.keys(CODE_SENTENCES.en).sort());
    expect(refusalSentence("runtime error: client_has_open_deals", "es")).toBe("Esta empresa aún tiene oportunidades abiertas.");
    expect(refusalSentence("runtime error: something_new", "en")).toBe("runtime error: something_new");
  });
});

describe("clientForm", () => {
  it.each([
    [
      "account",
      { slug: "acme", name: "Acme", industry: "Retail", website: null, hq: "Lyon", geo: "EU", size: "smb", employees: "40", preferredLanguage: "es", status: null, icpFit: "B", body: "notes", parentAccount: "x" },
      { name: "Acme", industry: "Retail", website: null, hq: "Lyon", geo: "EU", size: "smb", employees: "40", preferred_language: "es", status: null, icp_fit: "B", body: "notes" },
    ],
    [
      "contact",
      { slug: "ana", name: "Ana", account: "acme", title: "CTO", email: null, phone: "+34 600", preferredLanguage: "en", body: "" },
      { name: "Ana", account_id: "acme", title: "CTO", email: null, phone: "+34 600", role: null, preferred_language: "en", body: "" },
    ],
  ] as const)("fills the %s form under the write keys, a missing key as null", (kind, record, form) => {
    expect(clientForm(kind, record)).toEqual(form);
  });
  it("sends a contact's company change and a cleared field, nothing else", () => {
    const before = clientForm("contact", { name: "Ana", account: "acme", title: "CTO", email: "a@x.example", preferredLanguage: "en", body: "" });
    expect(touchedSet(before, { ...before, account_id: "globex", title: "" })).toEqual({ account_id: "globex", title: null });
  });
});

describe("panelNames", () => {
  it.each([
    [["Ana", "", "  ", "Luis", ...Array<string>(8).fill("")], ["Ana", "Luis"]],
    [Array<string>(12).fill(""), []],
    [["", "", "Zoe", " Bo  Li "], ["Zoe", " Bo  Li "]],
  ])("sends the filled fields in order: %j", (fields, names) => {
    expect(panelNames(fields)).toEqual(names);
  });
});
