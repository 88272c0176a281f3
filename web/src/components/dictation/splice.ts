/** The text with `insert` in place of the selection [start, end), and where the cursor lands after it.
 *  Out-of-range or reversed positions are clamped, so a stale selection still splices inside the text. */
export function spliceAtCursor(value: string, start: number, end: number, insert: string): { value: string; cursor: number } {
  const from = Math.max(0, Math.min(start, value.length));
  const to = Math.max(from, Math.min(end, value.length));
  return { value: value.slice(0, from) + insert + value.slice(to), cursor: from + insert.length };
}
