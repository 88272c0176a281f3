// The page tells its window whether it holds unsaved work, each time that changes, so that a
// close the page cannot answer (a page too busy to run its guard) is still decided by what the
// page last said it holds, not by how long it took.

export interface UnsavedState {
  dirty: boolean;
  /** What closing would lose, in the page's words; empty when nothing would. */
  lost: string;
}

interface Handler {
  postMessage(message: unknown): Promise<unknown> | void;
}

function handler(): Handler | undefined {
  if (typeof window === "undefined") return undefined;
  const webkit = (window as unknown as { webkit?: { messageHandlers?: Record<string, Handler | undefined> } }).webkit;
  return webkit?.messageHandlers?.velmoriaUnsaved;
}

let told: string | null = null;

/** Tells the window the page's state when it differs from what the window last heard. */
export function tellWindowUnsaved(state: UnsavedState): void {
  const said = JSON.stringify(state);
  if (said === told) return;
  const to = handler();
  if (!to) return;
  told = said;
  try {
    void Promise.resolve(to.postMessage(state)).catch(() => {});
  } catch {
    // A window that does not listen keeps its own rule.
  }
}

/** For tests: forget what the window was told. */
export function forgetToldUnsaved(): void {
  told = null;
}
