import { describe, expect, it } from "vitest";
import type { CrmDeal, CrmSnapshot } from "../../generated/commands";
import { installBridge } from "../../test/fake-bridge";
import { ownPanel, salesBrief, salesContext, salesSurfaceWords, SURFACE_LIMIT } from "./sales-brief";

const deal = (slug: string, over: Partial<CrmDeal> = {}): CrmDeal => ({
  slug, name: `Deal ${slug}`, account: "acme", contacts: [], sku: "", skuName: "", stage: "Proposal", value: null, currency: null,
  probability: null, closeDate: null, source: "", introSource: null, icp: "", preferredLanguage: "en", created: "2026-01-01",
  lastTouched: null, nextAction: null, nextActionBy: null, lostReason: null, body: "", ...over,
});

const snapshot = (over: Partial<CrmSnapshot> = {}): CrmSnapshot => ({ accounts: [], contacts: [], deals: [], fetchedAt: "2026-04-01T00:00:00Z", ...over });

describe("the sales context", () => {
  it("lists the statuses, open deals before closed ones, and every promised next step", () => {
    const text = salesContext(
      snapshot({
        pipeline: [{ name: "Talking", stage: "Discovery" }],
        members: [{ id: "m1", name: "Ana" }],
        deals: [
          deal("lost", { stage: "Closed-Lost" }),
          deal("pilot", { pipelineStatus: "Talking", stage: "Discovery", value: "0", currency: "EUR", ownerId: "m1", nextAction: "Send the plan", nextActionBy: "2026-04-10" }),
        ],
        accounts: [{ slug: "acme", name: "Acme", nextAction: "Renew", nextActionBy: null } as CrmSnapshot["accounts"][number]],
      }),
    )!;
    expect(text.split("\n")).toEqual([
      "Pipeline statuses: Talking (Discovery)",
      "",
      "Open deals (1):",
      "- Deal pilot (deal pilot) with acme · stage Talking (Discovery) · quoted 0 EUR · owner Ana",
      "",
      "Closed deals (1):",
      "- Deal lost (deal lost) with acme · stage Closed-Lost · not quoted yet",
      "",
      "Commitments (2):",
      "- Deal Deal pilot: Send the plan (by 2026-04-10)",
      "- Company Acme: Renew",
    ]);
  });

  it("is none for an empty CRM, and a long one is cut at a whole line with a note", () => {
    expect(salesContext(snapshot())).toBeNull();
    const many = Array.from({ length: 400 }, (_, i) => deal(`d${i}`, { name: `A fairly long deal name number ${i}` }));
    const text = salesContext(snapshot({ deals: many }))!;
    expect(text.length).toBeLessThanOrEqual(SURFACE_LIMIT);
    expect(text).toMatch(/\n\(\d+ more lines were left out\.\)$/);
    expect(text.split("\n").slice(-2, -1)[0]).toMatch(/^- A fairly long deal name number \d+ \(deal d\d+\) with acme · stage Proposal · not quoted yet$/);
  });
});

describe("the sales brief", () => {
  const panels = [
    { memberId: "other", admired: ["Someone Else"], savedAt: "2" },
    { memberId: "me", admired: ["Grace Hopper", "Ada Lovelace"], savedAt: "1" },
    { memberId: "me", admired: ["Older Seat"], savedAt: "0" },
  ];

  it("seats the member's own newest panel and no one else's", () => {
    expect(ownPanel(panels, "me")?.admired).toEqual(["Grace Hopper", "Ada Lovelace"]);
    expect(ownPanel(panels, null)).toBeNull();
    expect(ownPanel(panels, "nobody")).toBeNull();
  });

  it.each(["en", "es"] as const)("holds the desk's rules and the seated names in %s", (lang) => {
    const brief = salesBrief(ownPanel(panels, "me"), lang);
    expect(brief).toContain("Quorvel");
    expect(brief).toContain("Grace Hopper; Ada Lovelace");
    expect(brief).not.toContain("Someone Else");
    expect(salesBrief(null, lang)).not.toContain("Grace");
  });

  it("reads the records fresh for a run, and a record it cannot read leaves only its part out", async () => {
    const bridge = installBridge({
      crm_snapshot: () => snapshot({ viewerId: "me", deals: [deal("pilot")] }),
      crm_panels: () => ({ panels }),
    });
    const words = await salesSurfaceWords("acme", "en");
    expect(words.brief).toContain("Grace Hopper");
    expect(words.context).toContain("Deal pilot (deal pilot)");
    expect(bridge.callsOf("crm_snapshot")).toEqual([{ crmTenant: "acme" }]);

    installBridge({ crm_snapshot: () => { throw "runtime error: sales_not_active"; }, crm_panels: () => ({ panels }) });
    const off = await salesSurfaceWords("acme", "en");
    expect(off.context).toBeNull();
    expect(off.brief).toContain("Quorvel");
    expect(off.brief).not.toContain("Grace");  // whose panel it is comes from the snapshot
    expect(await salesSurfaceWords(null, "es")).toEqual({ brief: salesBrief(null, "es"), context: null });
  });
});
