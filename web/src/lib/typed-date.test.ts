import { describe, expect, it } from "vitest";
import { dayOrder, dayPattern, readTypedDay, showTypedDay, spellTypedDay } from "./typed-date";

const TODAY = new Date(2027, 0, 1);

describe("readTypedDay", () => {
  // What the member types, in which locale, and the day kept (null: refused).
  it.each([
    ["en-US", "01152027", "2027-01-15"],
    ["en-US", "011527", "2027-01-15"],
    ["en-US", "1/15/2027", "2027-01-15"],
    ["en-US", "01/15/2027", "2027-01-15"],
    ["en-US", " 1-5-2027 ", "2027-01-05"],
    ["en", "01152027", "2027-01-15"],
    ["es", "15012027", "2027-01-15"],
    ["es", "15/01/2027", "2027-01-15"],
    ["es", "15.1.27", "2027-01-15"],
    ["es", "01152027", null],
    ["es-MX", "10032026", "2026-03-10"],
    ["en-GB", "15012027", "2027-01-15"],
    // A year first reads the same everywhere.
    ["en-US", "2027-01-15", "2027-01-15"],
    ["es", "2027-01-15", "2027-01-15"],
    ["es", "2028/2/29", "2028-02-29"],
    // Days that are not on the calendar, and text that is not a day.
    ["en-US", "02302027", null],
    ["es", "29/02/2027", null],
    ["en-US", "13/01/2027", null],
    ["en-US", "00/10/2027", null],
    ["en-US", "0115202", null],
    ["en-US", "011520271", null],
    ["en-US", "1/15", null],
    ["en-US", "January 15", null],
    ["en-US", "1/15/2027/3", null],
    ["en-US", "001/15/2027", null],
  ] as const)("in %s reads %j as %s", (tag, typed, day) => {
    expect(readTypedDay(typed, tag, TODAY)).toEqual(day === null ? { kind: "invalid" } : { kind: "day", iso: day });
  });

  // A two-digit year is the one nearest today (1 January 2027 here), the past one halfway.
  it.each([
    ["en-US", "12/31/99", "1999-12-31"],
    ["en-US", "123199", "1999-12-31"],
    ["es", "31.12.99", "1999-12-31"],
    ["en-US", "1/15/27", "2027-01-15"],
    ["en-US", "1/15/76", "2076-01-15"],
    ["en-US", "1/15/77", "1977-01-15"],
    ["en-US", "1/15/78", "1978-01-15"],
    ["en-US", "1/15/00", "2000-01-15"],
  ] as const)("in %s reads %j around today as %s", (tag, typed, day) => {
    expect(readTypedDay(typed, tag, TODAY)).toEqual({ kind: "day", iso: day });
  });

  it("reads a two-digit year around the day it is read, not a fixed century", () => {
    expect(readTypedDay("1/15/99", "en-US", new Date(2090, 5, 1))).toEqual({ kind: "day", iso: "2099-01-15" });
    expect(readTypedDay("1/15/10", "en-US", new Date(1985, 5, 1))).toEqual({ kind: "day", iso: "2010-01-15" });
  });

  // A year the calendar here does not keep is said as that, with the year as it was typed.
  it.each([
    ["en-US", "12/31/0999", "0999"],
    ["en-US", "12310999", "0999"],
    ["es", "31/12/999", "999"],
    ["en-US", "1/15/202", "202"],
    ["en-US", "0999-12-31", "0999"],
    ["en-US", "1/15/20270", "20270"],
  ] as const)("in %s says the year of %j is out of range", (tag, typed, year) => {
    expect(readTypedDay(typed, tag, TODAY)).toEqual({ kind: "invalid", yearOutOfRange: year });
  });

  it("reads nothing typed as no day", () => {
    expect(readTypedDay("   ", "en-US")).toEqual({ kind: "empty" });
  });
});

describe("showing a day back", () => {
  it.each([
    ["en-US", ["month", "day", "year"], "01/15/2027", "MM/DD/YYYY", "January 15, 2027"],
    ["es", ["day", "month", "year"], "15/01/2027", "DD/MM/YYYY", "15 de enero de 2027"],
  ] as const)("in %s writes the numbers in the order it reads them", (tag, order, shown, pattern, spelled) => {
    expect(dayOrder(tag)).toEqual(order);
    expect(showTypedDay("2027-01-15", tag)).toBe(shown);
    expect(readTypedDay(shown, tag)).toEqual({ kind: "day", iso: "2027-01-15" });
    expect(dayPattern(tag, { day: "DD", month: "MM", year: "YYYY" })).toBe(pattern);
    expect(spellTypedDay("2027-01-15", tag)).toBe(spelled);
  });

  it("leaves a stored value that is not a day as it came", () => {
    expect(showTypedDay("", "en-US")).toBe("");
    expect(showTypedDay("2027-02-30", "en-US")).toBe("2027-02-30");
  });
});
