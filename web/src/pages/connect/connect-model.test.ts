import { describe, expect, it } from "vitest";
import { BUILT_IN_CATALOGUE, checkAccountLabel, connectCards, googleProducts, readHandback } from "./connect-model";

describe("the connect catalogue", () => {
  it("falls back to the built-in cards with the flag unknown when readiness could not be read", () => {
    const cards = connectCards(null);
    expect(cards.map((c) => c.source)).toEqual(BUILT_IN_CATALOGUE.map((c) => c.source));
    expect(cards.every((c) => c.configured === null)).toBe(true);
  });

  it("marks each provider from the readiness map, absent meaning no app, and adds providers it does not know", () => {
    const cards = connectCards({ google: true, notion: false, linearish: true, "Bad Id/..": true });
    const bySource = Object.fromEntries(cards.map((c) => [c.source, c.configured]));
    expect(bySource).toMatchObject({ google: true, notion: false, github: false, hubspot: false, onedrive: false, linearish: true });
    expect(cards.find((c) => c.source === "linearish")?.kind).toBe("oauth");
    expect(cards.some((c) => c.source === "Bad Id/..")).toBe(false);
  });

  it("a provider named by the card's source marks that card instead of adding another", () => {
    const cards = connectCards({ onedrive: true });
    expect(cards.filter((c) => c.source === "onedrive")).toEqual([expect.objectContaining({ provider: "microsoft", configured: true })]);
  });

  it("an empty readiness map leaves every card without an app, not unknown", () => {
    expect(connectCards({}).every((c) => c.configured === false)).toBe(true);
  });
});

describe("Google products", () => {
  it.each([
    [["drive", "gmail"], ["gmail", "drive"]],
    [["calendar", "drive", "gmail"], ["gmail", "calendar", "drive"]],
    [[], []],
  ])("ticked %j are sent as %j", (ticked, sent) => {
    expect(googleProducts(new Set(ticked))).toEqual(sent);
  });
});

describe("account labels", () => {
  it.each([
    ["  Work  ", { ok: true, label: "Work" }],
    ["   ", { ok: false, problem: "blank" }],
    ["", { ok: false, problem: "blank" }],
    ["a\tb", { ok: false, problem: "invalid" }],
    ["x".repeat(128), { ok: true, label: "x".repeat(128) }],
    ["x".repeat(129), { ok: false, problem: "invalid" }],
    // 64 two-byte letters are 128 bytes; one more is over.
    ["é".repeat(64), { ok: true, label: "é".repeat(64) }],
    ["é".repeat(65), { ok: false, problem: "invalid" }],
  ])("%j → %j", (label, expected) => {
    expect(checkAccountLabel(label)).toEqual(expected);
  });
});

describe("hand-back events", () => {
  it.each([
    ["google", { tenantId: "ws1", ok: true }, { provider: "google", ok: true }],
    ["github", { tenantId: "ws1", ok: true, workspaceConnection: false }, { provider: "github", ok: true, workspaceConnection: false }],
    ["github", { tenantId: "ws1", ok: true, workspaceConnection: true }, { provider: "github", ok: true, workspaceConnection: true }],
    ["google", { tenantId: "ws1", ok: false, reason: "started_by_someone_else" }, { provider: "google", ok: false, reason: "started_by_someone_else" }],
    ["github", { tenantId: "ws1", ok: false, reason: "expired" }, { provider: "github", ok: false, reason: "expired" }],
    ["google", { tenantId: "ws1", ok: false, reason: "failed" }, { provider: "google", ok: false, reason: "failed" }],
    // A reason this screen does not know is still a failure.
    ["google", { tenantId: "ws1", ok: false, reason: "new_reason" }, { provider: "google", ok: false, reason: "failed" }],
    ["google", { tenantId: "ws2", ok: true }, null],
    ["github", { tenantId: "ws1", ok: true }, null],
    ["google", { tenantId: "ws1" }, null],
    ["google", "ok", null],
    ["google", null, null],
  ] as const)("%s %j → %j", (provider, payload, expected) => {
    expect(readHandback(provider, payload, "ws1")).toEqual(expected);
  });
});
