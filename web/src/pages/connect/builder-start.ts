/** One start the member asked for: its fields and the key minted for it. */
export interface PendingStart {
  wish: string;
  title: string;
  key: string;
}

/**
 * The key to send: a retry of the same start (same fields, not yet answered) keeps its key so the
 * runtime replays it; changed fields, or a start after a success, are a new start with a new key.
 */
export function keyForStart(pending: PendingStart | null, wish: string, title: string, mint: () => string): PendingStart {
  if (pending && pending.wish === wish && pending.title === title) return pending;
  return { wish, title, key: mint() };
}
