import { canonicalTool } from "./tool-words";

// What a consent question would do, read from the call's input: the text a write puts in its file,
// the lines an edit takes out and puts in, the command line a command runs. The raw input stays
// available beside it; a call this cannot read shows only that.

export type DiffLine = { mark: "same" | "gone" | "added"; text: string };

export type ConsentPreview =
  | { kind: "write"; path: string | null; text: string }
  | { kind: "change"; path: string | null; lines: DiffLine[] }
  | { kind: "command"; line: string }
  | { kind: "none" };

const field = (input: Record<string, unknown>, ...keys: string[]): string | null => {
  for (const key of keys) if (typeof input[key] === "string") return input[key];
  return null;
};

const splitLines = (text: string): string[] => (text === "" ? [] : text.replace(/\r\n?/g, "\n").replace(/\n$/, "").split("\n"));

/** Past this many line pairs the difference is told as everything out, then everything in. */
export const DIFF_CELLS = 250_000;

/** The lines of `before` and `after` in order, each kept, taken out or put in (a longest common run of lines). */
export function lineDiff(before: string, after: string): DiffLine[] {
  const a = splitLines(before);
  const b = splitLines(after);
  if (a.length * b.length > DIFF_CELLS)
    return [...a.map((text) => ({ mark: "gone" as const, text })), ...b.map((text) => ({ mark: "added" as const, text }))];
  // common[i][j]: how many lines a[i..] and b[j..] have in common, in order.
  const common = Array.from({ length: a.length + 1 }, () => new Uint32Array(b.length + 1));
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--) common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
  const out: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      out.push({ mark: "same", text: a[i] });
      i++;
      j++;
    } else if (i < a.length && (j === b.length || common[i + 1][j] >= common[i][j + 1])) out.push({ mark: "gone", text: a[i++] });
    else out.push({ mark: "added", text: b[j++] });
  }
  return out;
}

/** What the call would do, as far as its input tells; none for a tool or an input this cannot read. */
export function consentPreview(tool: string, input: unknown): ConsentPreview {
  if (typeof input !== "object" || input === null || Array.isArray(input)) return { kind: "none" };
  const fields = input as Record<string, unknown>;
  const path = field(fields, "path", "file_path");
  switch (canonicalTool(tool)) {
    case "write_file": {
      const text = field(fields, "content");
      return text === null ? { kind: "none" } : { kind: "write", path, text };
    }
    case "edit_file": {
      const find = field(fields, "find", "old_string");
      const replace = field(fields, "replace", "new_string");
      return find === null || replace === null ? { kind: "none" } : { kind: "change", path, lines: lineDiff(find, replace) };
    }
    case "bash": {
      const line = field(fields, "cmd", "command");
      return line === null || line.trim() === "" ? { kind: "none" } : { kind: "command", line };
    }
    default:
      return { kind: "none" };
  }
}
