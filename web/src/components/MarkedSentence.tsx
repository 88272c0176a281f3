import type { ReactNode } from "react";

// The back end writes a name in its sentences between back-quotes ("the `read_file` tool"). A person
// reads the name as code, never the quotes themselves.
const QUOTED = /`([^`\n]+)`/g;

/** The sentence with each back-quoted name as a code span; a lone back-quote stays as written. */
export function markedParts(text: string): ReactNode[] {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(QUOTED)) {
    const start = match.index ?? 0;
    if (start > at) parts.push(text.slice(at, start));
    parts.push(<code key={start}>{match[1]}</code>);
    at = start + match[0].length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

/** A sentence a person reads, its back-quoted names shown as code. */
export function MarkedSentence({ text }: { text: string }) {
  return <>{markedParts(text)}</>;
}
