import { describe, expect, it } from "vitest";
import { marketingTexts } from "./texts";

describe("marketing texts", () => {
  it.each([
    ["en", 1, "1 file attached"],
    ["en", 3, "3 files attached"],
    ["es", 1, "1 archivo adjunto"],
    ["es", 2, "2 archivos adjuntos"],
  ] as const)("counts attached files in %s (%d) as a person writes it", (language, n, text) => {
    expect(marketingTexts[language].attached(n)).toBe(text);
  });
});
