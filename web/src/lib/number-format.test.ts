import { describe, expect, it } from "vitest";
import { formatDecimal, formatFigure } from "./number-format";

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

describe("formatFigure", () => {
  it.each([
    ["42,300", "en", "en-US", "42,300"],
    ["42,300", "es", "es-ES", "42.300"],
    ["1,250,000.50", "es", "es-ES", "1.250.000,50"],
    ["42300", "es", "es-ES", "42.300"],
    ["-12,500.5", "es", "es-ES", "-12.500,5"],
    ["+3.1%", "en", "en-US", "+3.1%"],
    ["+3.1%", "es", "es-ES", "+3,1\u00a0%"],
    ["-0.25%", "es", "es-ES", "-0,25\u00a0%"],
    ["12%", "es", "es-ES", "12\u00a0%"],
  ] as const)("writes %s in %s (%s) as %s", (value, language, tag, shown) => {
    expect(formatFigure(value, language, tag)).toBe(shown);
  });

  // Grouping off its three-digit beat, another language's marks, words and units are the runtime's own.
  it.each(["1,23", "12,5", "4,2,300", ",300", "42,300 usd", "$42,300", "3.1 %", "n/a", "", "12.", "1e6"])("leaves %j as it came", (value) => {
    expect(formatFigure(value, "es", "es-ES")).toBe(value);
  });
});
