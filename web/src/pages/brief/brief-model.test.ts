import { describe, expect, it } from "vitest";
import { sourceKind, withoutSourceMarkers } from "./brief-model";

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

describe("where a cited source came from", () => {
  it.each([
    ["External Inputs/Gmail/thread-1.md", "email"],
    ["External Inputs/Calendar/2026-03-02.md", "calendar"],
    ["External Inputs/Notion/roadmap.md", "source"],
    ["External Inputs/Drive/plan.md", "source"],
    // Nothing a connection brought: the member's own notes and files.
    ["notes/ana.md", "own"],
    ["Journal/2026-03-02.md", "own"],
    // Only the folder's own name marks a connection, not a note that mentions it.
    ["notes/External Inputs/Gmail.md", "own"],
    ["External Inputs", "own"],
  ])("%j is %s", (path, kind) => {
    expect(sourceKind(path)).toBe(kind);
  });
});
