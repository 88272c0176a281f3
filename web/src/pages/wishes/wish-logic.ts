// What the wishes and room pages decide on their own: the order of the list, which records the
// interface accepts, merging polled messages, and one idempotency key per intent.

export interface WishLike {
  id: string;
  status: string;
  lane: string | null;
  destination: string | null;
  author: string;
  created_at: string;
  triage_metadata: string | null;
}

const STATUSES = new Set(["submitted", "triaged", "resolved"]);
const LANES = new Set(["account", "signal", "build"]);
const DESTINATIONS = new Set(["keep_local", "marketplace", "core"]);
const SUBROUTES = new Set(["bug", "preference", "pattern"]);

/** A record inside the lists this interface knows; one outside them is left out and counted. */
export function knownWish(w: WishLike): boolean {
  if (!STATUSES.has(w.status)) return false;
  if (w.lane !== null && !LANES.has(w.lane)) return false;
  if (w.destination !== null && !DESTINATIONS.has(w.destination)) return false;
  return /^(tenant|operator):.+/s.test(w.author);
}

/** Newest first by `created_at` compared as text, then by `id` descending. */
export function newestFirst<T extends WishLike>(wishes: readonly T[]): T[] {
  return [...wishes].sort((a, b) => {
    if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
    if (a.id === b.id) return 0;
    return a.id < b.id ? 1 : -1;
  });
}

/** The list as the page shows it, and how many records were left out. */
export function shownWishes<T extends WishLike>(wishes: readonly T[]): { shown: T[]; leftOut: number } {
  const shown = newestFirst(wishes.filter(knownWish));
  return { shown, leftOut: wishes.length - shown.length };
}

/** The signal sub-route in `triage_metadata`, or null when absent, unreadable or unknown. */
export function signalSubroute(w: WishLike): string | null {
  if (w.lane !== "signal" || !w.triage_metadata) return null;
  try {
    const meta: unknown = JSON.parse(w.triage_metadata);
    const sub = meta && typeof meta === "object" ? (meta as Record<string, unknown>).signal_subroute : null;
    return typeof sub === "string" && SUBROUTES.has(sub) ? sub : null;
  } catch {
    return null;
  }
}

/** A difficulty outside the list reads as absent. */
export function knownDifficulty(d: string | null | undefined): string | null {
  return d === "starter" || d === "moderate" || d === "deep" ? d : null;
}

export interface MessageLike {
  message_id: string;
  parent_id: string | null;
}

/** Polled messages merged into those shown, by id: a message already shown is replaced, never doubled. */
export function mergeMessages<T extends MessageLike>(shown: readonly T[], incoming: readonly T[]): T[] {
  const index = new Map(shown.map((m, i) => [m.message_id, i]));
  const out = [...shown];
  for (const m of incoming) {
    const at = index.get(m.message_id);
    if (at === undefined) {
      index.set(m.message_id, out.length);
      out.push(m);
    } else {
      out[at] = m;
    }
  }
  return out;
}

/** Threads: each top-level message with its replies under it; a reply whose parent is not shown stands alone. */
export function threads<T extends MessageLike>(messages: readonly T[]): { message: T; replies: T[] }[] {
  const ids = new Set(messages.map((m) => m.message_id));
  const out: { message: T; replies: T[] }[] = [];
  const byId = new Map<string, { message: T; replies: T[] }>();
  for (const m of messages) {
    if (m.parent_id && ids.has(m.parent_id) && byId.has(m.parent_id)) {
      byId.get(m.parent_id)!.replies.push(m);
      continue;
    }
    const thread = { message: m, replies: [] as T[] };
    byId.set(m.message_id, thread);
    out.push(thread);
  }
  return out;
}

/**
 * One idempotency key per intent (a gathering and its decision), made once and reused on every
 * retry of that intent, so a retry replays the first write instead of writing again.
 */
export class IntentKeys {
  private readonly keys = new Map<string, string>();
  constructor(private readonly make: () => string = () => crypto.randomUUID()) {}

  keyFor(gatheringId: string, decision: string): string {
    const intent = JSON.stringify([gatheringId, decision]);
    let key = this.keys.get(intent);
    if (!key) {
      key = this.make();
      this.keys.set(intent, key);
    }
    return key;
  }

  /** After a confirmed write the intent is done; the same words later are a new intent. */
  settle(gatheringId: string, decision: string): void {
    this.keys.delete(JSON.stringify([gatheringId, decision]));
  }
}
