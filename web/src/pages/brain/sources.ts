import type { RetrievalCitation, RetrievalContextChunk, RetrievalResponse } from "../../generated/commands";

/** Below this, the best-matching source shares too little with the question for the answer to read as sure. */
export const WEAK_MATCH = 0.5;

/** True when the answer rests on sources that match the question only weakly. */
export function weakMatch(reply: Pick<RetrievalResponse, "citations">): boolean {
  const scores = reply.citations.map((c) => c.confidence).filter((c) => Number.isFinite(c));
  return scores.length > 0 && Math.max(...scores) < WEAK_MATCH;
}

function readable(segment: string): string {
  let text = segment;
  try {
    text = decodeURIComponent(segment);
  } catch {
    // A broken escape stays as written.
  }
  text = text.replace(/\.[A-Za-z0-9]{1,5}$/, "").replace(/[-_+]+/g, " ").replace(/\s+/g, " ").trim();
  return text === "" ? "" : text[0].toUpperCase() + text.slice(1);
}

/**
 * What a source is called for a member: the heading the passage sits under, else the last part of its
 * address made readable ("acme-memo.txt" reads "Acme memo"), else the site's name. Null when the
 * address holds nothing that reads as a name.
 */
export function sourceTitle(citation: Pick<RetrievalCitation, "chunk_id" | "source_uri">, context: Pick<RetrievalContextChunk, "chunk_id" | "heading">[] = []): string | null {
  const heading = context.find((c) => c.chunk_id === citation.chunk_id)?.heading?.trim();
  if (heading) return heading;
  const uri = citation.source_uri.trim();
  let path = uri;
  let host = "";
  try {
    const url = new URL(uri);
    path = url.pathname;
    host = url.hostname;
  } catch {
    // Not an address: read it as a path.
  }
  const segments = path.split(/[/\\:]/).filter((s) => s.trim() !== "");
  for (let i = segments.length - 1; i >= 0; i--) {
    const name = readable(segments[i]);
    if (name !== "") return name;
  }
  return host !== "" ? host.replace(/^www\./, "") : null;
}

/** A source's timestamp when it names a real moment; anything else has no date to show. */
export function sourceMoment(timestamp: string): string | null {
  const text = timestamp.trim();
  const day = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!day) return null;
  const [y, m, d] = [Number(day[1]), Number(day[2]), Number(day[3])];
  const probe = new Date(Date.UTC(y, m - 1, d));
  if (probe.getUTCFullYear() !== y || probe.getUTCMonth() !== m - 1 || probe.getUTCDate() !== d) return null;
  return Number.isNaN(Date.parse(text.replace(/(\.\d{3})\d+/, "$1"))) ? null : text;
}
