import { describe, expect, it } from "vitest";
import { amountToMinor, canonicalBalance, MAX_EXACT_MINOR, minorToAmount, minorUnitsOf, totalsByCurrency } from "./money";

describe("amountToMinor", () => {
  it.each([
    ["12.30", 2, 1230n],
    ["12.3", 2, 1230n],
    ["12", 2, 1200n],
    ["0", 2, 0n],
    ["0.07", 2, 7n],
    ["1500", 0, 1500n],
    ["1.5", 3, 1500n],
    ["2", 4, 20000n],
    ["90071992547409.91", 2, MAX_EXACT_MINOR],
    ["9007199254740991", 0, MAX_EXACT_MINOR],
    ["90071992547409.92", 2, null],
    ["9007199254740992", 0, null],
    ["99999999999999999999", 2, null],
    ["12.305", 2, null],
    ["1500.0", 0, null],
    ["012", 2, null],
    ["00", 2, null],
    ["12.", 2, null],
    [".5", 2, null],
    ["-1", 2, null],
    ["+1", 2, null],
    ["1,000", 2, null],
    ["1e3", 2, null],
    [" 1", 2, null],
    ["1 ", 2, null],
    ["1.2.3", 2, null],
    ["", 2, null],
    ["１２", 2, null],
  ] as const)("%s with %i digits", (text, digits, expected) => {
    expect(amountToMinor(text, digits)).toBe(expected);
  });

  it("agrees with BigInt on random exact amounts in every digit count", () => {
    let seed = 20261219n;
    const next = () => {
      seed = (seed * 6364136223846793005n + 1442695040888963407n) % 2n ** 64n;
      return seed;
    };
    for (const digits of [0, 2, 3, 4]) {
      for (let i = 0; i < 500; i++) {
        const minor = next() % (MAX_EXACT_MINOR + 2n);
        const text = minorToAmount(minor, digits);
        const read = amountToMinor(text, digits);
        if (minor > MAX_EXACT_MINOR) {
          expect(read).toBeNull();
          continue;
        }
        expect(read).toBe(minor);
        // The same value with its trailing fraction zeros dropped reads the same.
        const short = digits === 0 ? text : text.replace(/0+$/, "").replace(/\.$/, "");
        expect(amountToMinor(short, digits)).toBe(minor);
        expect(minorToAmount(read as bigint, digits)).toBe(text);
      }
    }
  });
});

describe("canonicalBalance and the table", () => {
  it("pads to the currency's digits and refuses unknown codes", () => {
    expect(canonicalBalance("USD", "12.5")).toBe("12.50");
    expect(canonicalBalance("JPY", "1500")).toBe("1500");
    expect(canonicalBalance("KWD", "1.5")).toBe("1.500");
    expect(canonicalBalance("CLF", "2")).toBe("2.0000");
    expect(canonicalBalance("usd", "1")).toBeNull();
    expect(canonicalBalance("XAU", "1")).toBeNull();
    expect(minorUnitsOf("toString")).toBeNull();
  });
});

describe("totalsByCurrency", () => {
  it("keeps each currency apart in exact minor units", () => {
    const totals = totalsByCurrency([
      { kind: "asset", currency: "USD", balance: "90071992547409.91" },
      { kind: "asset", currency: "USD", balance: "0.09" },
      { kind: "liability", currency: "USD", balance: "1.00" },
      { kind: "asset", currency: "JPY", balance: "1500" },
      { kind: "liability", currency: "EUR", balance: "10.00" },
    ]);
    expect(totals).toEqual([
      { currency: "EUR", assets: 0n, liabilities: 1000n, net: -1000n },
      { currency: "JPY", assets: 1500n, liabilities: 0n, net: 1500n },
      { currency: "USD", assets: 9007199254741000n, liabilities: 100n, net: 9007199254740900n },
    ]);
  });
});
