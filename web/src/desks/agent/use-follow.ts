import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

// The view follows the turn the panel is running: a question waiting for the member, else the
// running turn's controls, else the answer once it is in, is brought into view each time the turn
// changes. A member who scrolls it out of view is left where they are until it is in view again or
// the next turn starts.

/** How long after the panel's own scroll a scroll event is still taken as its own. */
const OWN_SCROLL_MS = 150;

/** What the view keeps in sight inside a turn, most wanted first. */
const WANTED = [".agent-consent", ".agent-live", ".turn-answer", ".turn-ending"];

function target(turn: HTMLElement): HTMLElement | null {
  for (const selector of WANTED) {
    const found = turn.querySelectorAll<HTMLElement>(selector);
    if (found.length > 0) return found[found.length - 1];
  }
  return null;
}

function inView(el: HTMLElement): boolean {
  const box = el.getBoundingClientRect();
  return box.bottom > 0 && box.top < window.innerHeight;
}

/**
 * Keeps the wanted part of the turn in `turn` in view after every render of the panel. `runKey`
 * names the turn: a new one follows again; none follows nothing.
 */
export function useFollow(turn: RefObject<HTMLElement | null>, runKey: string | null): void {
  const away = useRef(false);
  const ownScrollAt = useRef(0);

  useLayoutEffect(() => {
    away.current = false;
  }, [runKey]);

  useEffect(() => {
    if (runKey === null) return;
    const onScroll = () => {
      if (performance.now() - ownScrollAt.current < OWN_SCROLL_MS) return;
      const el = turn.current ? target(turn.current) : null;
      if (el) away.current = !inView(el);
    };
    document.addEventListener("scroll", onScroll, { capture: true, passive: true });
    return () => document.removeEventListener("scroll", onScroll, { capture: true });
  }, [runKey, turn]);

  useEffect(() => {
    if (runKey === null || away.current || !turn.current) return;
    const el = target(turn.current);
    if (!el) return;
    const box = el.getBoundingClientRect();
    if (box.top >= 0 && box.bottom <= window.innerHeight) return;
    ownScrollAt.current = performance.now();
    // Taller than the window: its start; otherwise all of it, moving as little as needed.
    el.scrollIntoView({ block: box.height > window.innerHeight ? "start" : "nearest" });
  });
}
