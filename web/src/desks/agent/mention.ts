// The "@" file mention of the task box: where a mention is being typed, which files match it, and
// the text once one is chosen.

export interface Mention {
  /** Index of the "@". */
  start: number;
  query: string;
}

/** The mention the caret is in: an "@" at the start or after white space, then no white space. */
export function mentionAt(text: string, caret: number): Mention | null {
  for (let i = caret - 1; i >= 0; i -= 1) {
    const ch = text[i];
    if (/\s/.test(ch)) return null;
    if (ch === "@") return i === 0 || /\s/.test(text[i - 1]) ? { start: i, query: text.slice(i + 1, caret) } : null;
  }
  return null;
}

/** The files a query names, those whose own name starts with it first; at most `limit`. */
export function matchFiles(files: readonly string[], query: string, limit = 8): string[] {
  const q = query.toLowerCase();
  const named: string[] = [];
  const inPath: string[] = [];
  for (const file of files) {
    const lower = file.toLowerCase();
    const base = lower.slice(lower.lastIndexOf("/") + 1);
    if (base.startsWith(q)) named.push(file);
    else if (lower.includes(q)) inPath.push(file);
    if (named.length >= limit) break;
  }
  return [...named, ...inPath].slice(0, limit);
}

/** The text with the mention replaced by the path and a space, and where the caret goes. */
export function insertMention(text: string, mention: Mention, caret: number, path: string): { text: string; caret: number } {
  const before = text.slice(0, mention.start);
  const after = text.slice(caret);
  const inserted = `${path}${after.startsWith(" ") ? "" : " "}`;
  return { text: before + inserted + after, caret: before.length + inserted.length };
}
