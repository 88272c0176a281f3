import { describe, expect, it } from "vitest";
import { formatDateTime, formatDay, formatRange, formatWhen, localeTag } from "./format";

describe("dates and times for the member", () => {
  const at = "2026-12-18T00:07:15.471575179Z";

  it("never shows the raw time text, in either language", () => {
    for (const language of ["en", "es"] as const) {
      const shown = formatDateTime(at, language, language === "en" ? "en-US" : "es-ES");
      expect(shown).not.toContain("T00:07");
      expect(shown).toMatch(/2026/);
    }
    expect(formatDateTime(at, "en", "en-US")).toMatch(/Dec/);
    expect(formatDateTime(at, "es", "es-ES")).toMatch(/dic/);
  });

  it("shows the same moment whatever the text's precision or form", () => {
    expect(formatDateTime("2026-12-18T00:07:15Z", "en", "en-US")).toBe(formatDateTime(at, "en", "en-US"));
    expect(formatDateTime(Date.parse(at), "en", "en-US")).toBe(formatDateTime(at, "en", "en-US"));
  });

  it("leaves text that is not a time as it came", () => {
    expect(formatDateTime("soon", "en")).toBe("soon");
  });

  it("takes the region from the system's languages when it matches the member's language", () => {
    expect(localeTag("es", ["en-GB", "es-CO"])).toBe("es-CO");
    expect(localeTag("en", ["en-GB", "es-CO"])).toBe("en-GB");
    expect(localeTag("es", ["en-US"])).toBe("es");
  });
});

describe("recent moments read relative", () => {
  const now = Date.parse("2026-12-28T12:00:00Z");
  it.each([
    ["2026-12-28T11:59:50Z", "en", "now"],
    ["2026-12-28T11:58:00Z", "en", "2 minutes ago"],
    ["2026-12-28T09:00:00Z", "en", "3 hours ago"],
    ["2026-12-28T11:58:00Z", "es", "hace 2 minutos"],
    ["2026-12-28T14:00:00Z", "en", "in 2 hours"],
  ] as const)("%s in %s reads %s", (at, language, text) => {
    expect(formatWhen(at, language, now, language === "en" ? "en-US" : "es-ES")).toBe(text);
  });

  it("a day or more away is a date and time, never the raw text", () => {
    const shown = formatWhen("2026-12-26T12:00:00Z", "en", now, "en-US");
    expect(shown).toBe(formatDateTime("2026-12-26T12:00:00Z", "en", "en-US"));
    expect(shown).not.toMatch(/T12:00/);
    expect(formatWhen("later", "en", now)).toBe("later");
  });
});

describe("days read as the member says them", () => {
  const now = new Date(2026, 11, 27, 15, 0);
  it.each([
    ["2026-12-28", "en", "tomorrow"],
    ["2026-12-27", "en", "today"],
    ["2026-12-26", "es", "ayer"],
    ["2026-12-19", "en", "Dec 19, 2026"],
    ["2026-12-28", "es", "mañana"],
  ] as const)("%s in %s reads %s", (day, language, text) => {
    expect(formatDay(day, language, now, language === "en" ? "en-US" : "es-ES")).toBe(text);
  });

  it("leaves text that is not a day as it came", () => {
    expect(formatDay("soon", "en", now)).toBe("soon");
  });
});

describe("spans read as one range", () => {
  it.each([
    ["2026-12-11T00:00:00Z", "2026-12-18T00:00:00Z", "en", "en-US", /^Dec 11\s*–\s*18, 2026$/],
    ["2026-12-11T00:00:00Z", "2026-12-18T00:00:00Z", "es", "es-ES", /^11\s*–\s*18 dic 2026$/],
    ["2026-12-30", "2027-01-02", "en", "en-US", /^Dec 30, 2026\s*–\s*Jan 2, 2027$/],
    ["2026-12-11", "2026-12-11", "en", "en-US", /^Dec 11, 2026$/],
  ] as const)("%s to %s in %s", (start, end, language, tag, shown) => {
    const text = formatRange(start, end, language, tag);
    expect(text).toMatch(shown);
    expect(text).not.toMatch(/T00|\d{4}-\d{2}/);
  });

  it("keeps the hour of moments within a day, and never shows unreadable text as a date", () => {
    expect(formatRange("2026-12-11T09:30:00Z", "2026-12-11T11:00:00Z", "en", "en-US")).toMatch(/\d:\d\d/);
    expect(formatRange("soon", "later", "en")).toBe("soon – later");
  });
});

// `Date` reads loose text as a time ("Paris 2" is 2001, "Q3 2026" a day in 2026): only text shaped
// like the back end's days and times is formatted; anything else reads as it came.
describe("text that is not a date", () => {
  const now = new Date(2026, 11, 27, 15, 0);
  it.each(["Paris 2", "Room 12", "Q3 2026", "2", "12/19/2026", "Dec 19", "tomorrow", "2026-02-31", "2026-13-01", "2026-12-19T25", "1735000000000", ""])(
    "%j is shown as written by every formatter",
    (text) => {
      for (const language of ["en", "es"] as const) {
        expect(formatDay(text, language, now, "en-US")).toBe(text);
        expect(formatDateTime(text, language, "en-US")).toBe(text);
        expect(formatWhen(text, language, now.getTime(), "en-US")).toBe(text);
        expect(formatRange(text, "2026-12-19", language, "en-US")).toBe(`${text} – 2026-12-19`);
      }
    },
  );

  it.each([
    ["2026-12-19", /^Dec 19, 2026$/],
    ["2026-02-28", /^Feb 28, 2026$/],
    ["2026-12-19T10:00:00Z", /^Dec 19, 2026/],
    ["2026-12-19T10:00:00.123456789Z", /^Dec 19, 2026/],
    ["2026-12-19T10:00:00+01:00", /^Dec 19, 2026/],
    ["2026-12-19 10:00:00", /^Dec 19, 2026/],
    [" 2026-12-19T10:00Z ", /^Dec 19, 2026/],
  ])("%j is still a day", (text, shown) => {
    expect(formatDay(text, "en", now, "en-US")).toMatch(shown);
    expect(formatDateTime(text, "en", "en-US")).toMatch(/2026/);
    expect(formatDateTime(text, "en", "en-US")).not.toContain(text.trim());
  });
});
