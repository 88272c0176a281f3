import { describe, expect, it } from "vitest";
import { inertName } from "./inert-name";

describe("a shown document name", () => {
  it.each([
    ["plan.md", "plan.md"],
    ["Caf\u00E9 \u65E5\u672C.md", "Caf\u00E9 \u65E5\u672C.md"],
    ["a\u00A0b.md", "a\u00A0b.md"], // a no-break space is a visible space
    ["plan\u0000.md", "plan\\u0000.md"],
    ["line\nbreak\t.md", "line\\u000Abreak\\u0009.md"],
    ["bell\u0007\u007F\u009B.md", "bell\\u0007\\u007F\\u009B.md"],
    ["invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"],
    ["\u2066isolate\u2069\u200E\u200F\u061C.md", "\\u2066isolate\\u2069\\u200E\\u200F\\u061C.md"],
    ["zero\u200Bwidth\uFEFF\u00AD.md", "zero\\u200Bwidth\\uFEFF\\u00AD.md"],
    ["tag\u{E0041}.md", "tag\\u{E0041}.md"],
    ["emoji \u{1F600}.md", "emoji \u{1F600}.md"],
  ])("%j shows as %j", (name, shown) => {
    expect(inertName(name)).toBe(shown);
  });
});

// What the name needs is kept as it is, as the back end keeps it in a name it is given.
describe("a name whose joiners and marks it needs", () => {
  it.each([
    ["a family emoji", "Family \u{1F468}\u200D\u{1F469}\u200D\u{1F467} photos.md"],
    ["a skin-toned emoji sequence", "\u{1F469}\u{1F3FD}\u200D\u{1F4BB} notes.md"],
    ["the rainbow flag", "\u{1F3F3}\uFE0F\u200D\u{1F308} pride.md"],
    ["Persian with its zero-width non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.md"],
    ["Arabic with a joiner between joining letters", "\u0644\u200D\u0645.txt"],
    ["a Hindi conjunct's half form", "\u0915\u094D\u200D\u0937\u0947\u0924\u094D\u0930.md"],
    ["a Hindi conjunct kept apart", "\u0915\u094D\u200C\u0937.md"],
    ["Hebrew with a right-to-left mark before the figures", "\u05D3\u05D5\u05D7\u200F (2024).pdf"],
    ["Hebrew punctuation kept with its word", "\u05E9\u05DC\u05D5\u05DD!\u200F.md"],
    ["a left-to-right mark after a Latin word in a Hebrew name", "\u05E7\u05D5\u05D1\u05E5 report\u200E (1).pdf"],
    ["accented Latin", "Cr\u00E8me br\u00FBl\u00E9e.md"],
  ])("%s", (_what, name) => {
    expect(inertName(name)).toBe(name);
  });
});

// Anywhere else a joiner or a mark only hides a twin or moves what is read: shown escaped.
describe("a joiner or mark out of place", () => {
  it.each([
    ["git\u200Dhub.md", "git\\u200Dhub.md"], // between Latin letters
    ["\u{1F468}\u200D.md", "\u{1F468}\\u200D.md"], // after an emoji, before no other
    ["\u200D\u{1F468}.md", "\\u200D\u{1F468}.md"], // at the start
    ["\u{1F468}\u200C\u{1F469}.md", "\u{1F468}\\u200C\u{1F469}.md"], // a non-joiner in an emoji sequence
    ["\u0627\u200C\u0645.md", "\u0627\\u200C\u0645.md"], // after an Arabic letter that joins nothing after it
    ["\u0915\u200D\u0937.md", "\u0915\\u200D\u0937.md"], // Devanagari letters without a virama
    ["\u0915\u094D\u200D\u00E9.md", "\u0915\u094D\\u200D\u00E9.md"], // a virama, then a letter of another script
    ["\u0644\u200D\u03B1.md", "\u0644\\u200D\u03B1.md"], // a joining letter, then a Greek one
    ["plan\u200F.md", "plan\\u200F.md"], // a right-to-left mark closing a Latin word
    ["\u200Fplan.md", "\\u200Fplan.md"], // a mark with no letter before it
    ["\u05E9\u05DC\u05D5\u05DD abc\u200F.md", "\u05E9\u05DC\u05D5\u05DD abc\\u200F.md"], // closing the Latin word
    ["report\u200E.pdf", "report\\u200E.pdf"], // a left-to-right mark where nothing runs the other way
    ["\u05D3\u05D5\u05D7\u200E.pdf", "\u05D3\u05D5\u05D7\\u200E.pdf"], // closing a Hebrew word the other way
    ["\u05D3\u05D5\u05D7\u202E.fdp", "\u05D3\u05D5\u05D7\\u202E.fdp"], // an override stays escaped beside Hebrew
  ])("%j shows as %j", (name, shown) => {
    expect(inertName(name)).toBe(shown);
  });
});
