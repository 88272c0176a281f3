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
