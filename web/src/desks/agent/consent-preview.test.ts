import { describe, expect, it } from "vitest";
import { consentPreview, DIFF_CELLS, lineDiff } from "./consent-preview";

const marks = (before: string, after: string) => lineDiff(before, after).map((l) => `${{ same: " ", gone: "-", added: "+" }[l.mark]}${l.text}`);

describe("the difference of a change", () => {
  it.each([
    ["one line changed among kept ones", "a\nb\nc", "a\nB\nc", [" a", "-b", "+B", " c"]],
    ["lines put in at the end", "a", "a\nb\nc\n", [" a", "+b", "+c"]],
    ["everything taken out", "x\ny", "", ["-x", "-y"]],
    ["a new text", "", "hello", ["+hello"]],
    ["Windows line ends read as line ends", "a\r\nb", "a\nb", [" a", " b"]],
    ["a moved line", "a\nb\nc", "b\nc\na", ["-a", " b", " c", "+a"]],
  ])("%s", (_what, before, after, expected) => {
    expect(marks(before, after)).toEqual(expected);
  });

  it("tells a change too large to compare as everything out, then everything in", () => {
    const side = Math.ceil(Math.sqrt(DIFF_CELLS)) + 1;
    const before = Array.from({ length: side }, (_, i) => `old ${i}`).join("\n");
    const after = Array.from({ length: side }, (_, i) => (i === 0 ? "old 0" : `new ${i}`)).join("\n");
    const lines = lineDiff(before, after);
    expect(lines).toHaveLength(2 * side);
    expect(lines.slice(0, side).every((l) => l.mark === "gone")).toBe(true);
    expect(lines.slice(side).every((l) => l.mark === "added")).toBe(true);
  });
});

describe("what a consent question would do", () => {
  it.each([
    ["a write with its text", "write_file", { path: "notes/a.md", content: "# Hi\n" }, { kind: "write", path: "notes/a.md", text: "# Hi\n" }],
    ["an empty write", "write_file", { path: "e.txt", content: "" }, { kind: "write", path: "e.txt", text: "" }],
    ["a member program's write", "Write", { file_path: "/p/a.md", content: "x" }, { kind: "write", path: "/p/a.md", text: "x" }],
    ["an edit", "edit_file", { path: "a.md", find: "old", replace: "new" }, { kind: "change", path: "a.md", lines: [{ mark: "gone", text: "old" }, { mark: "added", text: "new" }] }],
    ["a member program's edit", "Edit", { file_path: "a.md", old_string: "k", new_string: "k" }, { kind: "change", path: "a.md", lines: [{ mark: "same", text: "k" }] }],
    ["a command", "bash", { cmd: "wc -l README.md" }, { kind: "command", line: "wc -l README.md" }],
    ["a member program's command", "Bash", { command: "ls" }, { kind: "command", line: "ls" }],
    ["a write without its text", "write_file", { path: "a.md" }, { kind: "none" }],
    ["a blank command", "bash", { cmd: "  " }, { kind: "none" }],
    ["an input that is no object", "write_file", '{"path":"a" … (cut)', { kind: "none" }],
    ["a tool it cannot read", "mcp__mail__send_mail", { to: "ana@example.com" }, { kind: "none" }],
  ])("%s", (_what, tool, input, expected) => {
    expect(consentPreview(tool, input)).toEqual(expected);
  });
});
