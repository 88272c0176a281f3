import { describe, expect, it } from "vitest";
import { formatDateTime, localeTag } from "./format";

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
