import { describe, expect, it } from "vitest";
import { formatDecimal } from "./number-format";

describe("formatDecimal", () => {
  it.each([
    ["50000", "en", "en-US", "50,000"],
    ["50000", "es", "es-ES", "50.000"],
    ["1250000.50", "en", "en-US", "1,250,000.50"],
    ["1250000.50", "es", "es-ES", "1.250.000,50"],
    ["-12.5", "en", "en-US", "-12.5"],
    [" 7 ", "es", "es-ES", "7"],
  ] as const)("writes %s in %s (%s) as %s", (value, language, tag, shown) => {
    expect(formatDecimal(value, language, tag)).toBe(shown);
  });

  it.each(["42,300", "n/a", "", "1e6", "12."])("leaves %j as it came", (value) => {
    expect(formatDecimal(value, "es", "es-ES")).toBe(value);
  });

  it("falls back to the bare language when the system's tag is not one Intl reads", () => {
    expect(formatDecimal("50000", "es", "not a tag!")).toBe("50.000");
  });
});
