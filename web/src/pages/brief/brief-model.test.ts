import { describe, expect, it } from "vitest";
import { withoutSourceMarkers } from "./brief-model";

describe("source markers in a brief's prose", () => {
  it.each([
    ["You talk pricing with Ana every Tuesday [k1].", "You talk pricing with Ana every Tuesday."],
    ["[k1] You talk pricing with Ana.", "You talk pricing with Ana."],
    ["Ana [2] and you [k1, k3] talk pricing.", "Ana and you talk pricing."],
    ["Ana[k1]and you", "Ana and you"],
    ["Two sources agree [3f2a1b0c-9d8e].", "Two sources agree."],
    ["Ends on a marker [chunk_12]", "Ends on a marker"],
  ])("takes the marker out of %j", (text, shown) => {
    expect(withoutSourceMarkers(text)).toBe(shown);
  });

  it.each([
    ["Plain prose stays as written.", "Plain prose stays as written."],
    ["He wrote it [sic] that way.", "He wrote it [sic] that way."],
    ["Read [the notes] first.", "Read [the notes] first."],
    ["See [step 2](https://example.test/2) for more.", "See [step 2](https://example.test/2) for more."],
    ["Q3 [draft v2 notes] stays.", "Q3 [draft v2 notes] stays."],
    ["", ""],
  ])("leaves %j as the writer's own", (text, shown) => {
    expect(withoutSourceMarkers(text)).toBe(shown);
  });
});
