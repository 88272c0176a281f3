import { describe, expect, it } from "vitest";
import { batchesOf, entriesOf, shownAmount } from "./spend-entries";
import { sha256OfFile } from "./file-hash";

const row = { id: "x-1", occurredAt: "2026-12-03", vendor: "Acme", amount: "12.30", currency: "EUR", persona: "enterprise-ops" };

describe("entriesOf", () => {
  it("turns decimal text into minor units of the row's currency", () => {
    const made = entriesOf([row, { ...row, id: "x-2", amount: "1500", currency: "JPY" }, { ...row, id: "x-3", amount: "1.5", currency: "KWD" }]);
    expect("entries" in made && made.entries.map((e) => e.amount_cents)).toEqual([1230, 1500, 1500]);
  });
  it("names the first row it cannot read", () => {
    expect(entriesOf([row, { ...row, amount: "12.305" }])).toEqual({ row: 2, problem: "amount" });
    expect(entriesOf([{ ...row, currency: "eur" }])).toEqual({ row: 1, problem: "currency" });
    expect(entriesOf([{ ...row, amount: "90071992547409.92" }])).toEqual({ row: 1, problem: "amount" });
  });
});

describe("batchesOf", () => {
  it("keeps batches at 1000 rows at most, in order", () => {
    const items = Array.from({ length: 2001 }, (_, i) => i);
    const batches = batchesOf(items);
    expect(batches.map((b) => b.length)).toEqual([1000, 1000, 1]);
    expect(batches.flat()).toEqual(items);
    expect(batchesOf([])).toEqual([]);
  });
});

describe("shownAmount", () => {
  it("writes cents with the currency's digits", () => {
    expect(shownAmount(1230, "EUR")).toBe("12.30");
    expect(shownAmount(9007199254740991, "USD")).toBe("90071992547409.91");
    expect(shownAmount(1500, "JPY")).toBe("1500");
  });
});

describe("sha256OfFile", () => {
  it("hashes the bytes in the page", async () => {
    expect(await sha256OfFile(new Blob(["abc"]))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});
