// Tracks the position of every history entry so that a back or forward move the member refuses
// can be undone exactly. Installed once per window: a second copy of the script reuses it.

export const POSITION_KEY = "__velmoria_navigation_position";
const TRACKER_KEY = "__velmoriaNavigationHistoryTracker";

export interface HistoryTracker {
  /** Position of the entry the interface shows. */
  position(): number | undefined;
  /** Decides a back/forward move; answering false undoes it. */
  setDecider(decide: (() => boolean) | null): void;
  /** Called after a history move was accepted (not for moves that undo a refusal). */
  onAcceptedMove(listener: () => void): () => void;
}

declare global {
  interface Window {
    [TRACKER_KEY]?: HistoryTracker;
  }
}

function positionOf(state: unknown): number | undefined {
  if (state === null || typeof state !== "object") return undefined;
  const value = (state as Record<string, unknown>)[POSITION_KEY];
  return typeof value === "number" && Number.isSafeInteger(value) ? value : undefined;
}

function withPosition(state: unknown, position: number): Record<string, unknown> {
  const base = state !== null && typeof state === "object" && !Array.isArray(state) ? state : {};
  return { ...(base as Record<string, unknown>), [POSITION_KEY]: position };
}

function install(win: Window): HistoryTracker {
  const history = win.history;
  const originalPush = history.pushState.bind(history);
  const originalReplace = history.replaceState.bind(history);

  let tracked = positionOf(history.state);
  if (tracked === undefined) {
    tracked = 0;
    originalReplace(withPosition(history.state, 0), "");
  }
  let trackedUrl = win.location.href;
  let trackedState: unknown = history.state;
  let pushDepth = 0;
  let pushPosition = 0;
  let ignoreNextMove = false;
  let decide: (() => boolean) | null = null;
  const listeners = new Set<() => void>();

  history.pushState = function pushState(state: unknown, unused: string, url?: string | URL | null) {
    // A push made while another push runs (a wrapper calling through) shares its position.
    if (pushDepth === 0) pushPosition = (tracked ?? 0) + 1;
    pushDepth += 1;
    try {
      const stamped = withPosition(state, pushPosition);
      originalPush(stamped, unused, url);
      tracked = pushPosition;
      trackedUrl = win.location.href;
      trackedState = stamped;
    } finally {
      pushDepth -= 1;
    }
  };

  history.replaceState = function replaceState(state: unknown, unused: string, url?: string | URL | null) {
    const stamped = withPosition(state, tracked ?? 0);
    originalReplace(stamped, unused, url);
    trackedUrl = win.location.href;
    trackedState = stamped;
  };

  win.addEventListener(
    "popstate",
    (event: PopStateEvent) => {
      const next = positionOf(event.state);
      if (ignoreNextMove) {
        ignoreNextMove = false;
        tracked = next ?? tracked;
        return;
      }
      if (decide && !decide()) {
        const steps = tracked !== undefined && next !== undefined ? tracked - next : 0;
        if (steps !== 0) {
          ignoreNextMove = true;
          history.go(steps);
        } else {
          originalPush(trackedState, "", trackedUrl);
        }
        return;
      }
      tracked = next;
      trackedUrl = win.location.href;
      trackedState = event.state;
      for (const listener of [...listeners]) listener();
    },
    true,
  );

  return {
    position: () => tracked,
    setDecider: (next) => {
      decide = next;
    },
    onAcceptedMove: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function historyTracker(win: Window = window): HistoryTracker {
  if (!win[TRACKER_KEY]) win[TRACKER_KEY] = install(win);
  return win[TRACKER_KEY];
}
