import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

// The view follows the turn the panel is running: a question waiting for the member, else the
// running turn's controls, else the answer once it is in, is brought into view each time the panel
// renders. A member who scrolls it out of view is left where they are until they bring it back or
// the next turn starts. Only a scroll the member made counts: the browser also scrolls on its own
// to keep what is on screen steady while the page grows above it.

/** How long after a wheel, a touch, a press or a scrolling key a scroll is taken as the member's. */
const MEMBER_SCROLL_MS = 1000;

const SCROLL_KEYS = new Set(["PageUp", "PageDown", "ArrowUp", "ArrowDown", "Home", "End", " "]);

/** What the view keeps in sight inside a turn, most wanted first. */
const WANTED = [".agent-consent", ".agent-live", ".turn-answer", ".turn-ending"];

function target(turn: HTMLElement): HTMLElement | null {
  for (const selector of WANTED) {
    const found = turn.querySelectorAll<HTMLElement>(selector);
    if (found.length > 0) return found[found.length - 1];
  }
  return null;
}

/** The part of the window the element may stand in: below what stays over the page's top. */
function room(el: HTMLElement): { top: number; bottom: number } {
  const style = getComputedStyle(el);
  return { top: parseFloat(style.scrollMarginTop) || 0, bottom: window.innerHeight - (parseFloat(style.scrollMarginBottom) || 0) };
}

function inView(el: HTMLElement): boolean {
  const box = el.getBoundingClientRect();
  const free = room(el);
  return box.bottom > free.top && box.top < free.bottom;
}

/**
 * Keeps the wanted part of the turn in `turn` in view after every render of the panel. `runKey`
 * names the turn: a new one follows again; none follows nothing.
 */
export function useFollow(turn: RefObject<HTMLElement | null>, runKey: string | null): void {
  const away = useRef(false);

  useLayoutEffect(() => {
    away.current = false;
  }, [runKey]);

  useEffect(() => {
    if (runKey === null) return;
    let intentAt = -Infinity;
    const intent = () => {
      intentAt = performance.now();
    };
    // A key scrolls only outside a field; a press only on a scroll bar.
    const onKey = (e: KeyboardEvent) => {
      const el = e.target instanceof HTMLElement ? e.target : null;
      if (SCROLL_KEYS.has(e.key) && !(el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName)))) intent();
    };
    const onPress = (e: PointerEvent) => {
      const el = e.target instanceof Element ? e.target : null;
      if (el && (e.offsetX > el.clientWidth || e.offsetY > el.clientHeight)) intent();
    };
    const onScroll = () => {
      if (performance.now() - intentAt > MEMBER_SCROLL_MS) return;
      const el = turn.current ? target(turn.current) : null;
      if (el) away.current = !inView(el);
    };
    const passive = { capture: true, passive: true } as const;
    window.addEventListener("wheel", intent, passive);
    window.addEventListener("touchmove", intent, passive);
    window.addEventListener("pointerdown", onPress, passive);
    window.addEventListener("keydown", onKey, passive);
    document.addEventListener("scroll", onScroll, passive);
    return () => {
      window.removeEventListener("wheel", intent, passive);
      window.removeEventListener("touchmove", intent, passive);
      window.removeEventListener("pointerdown", onPress, passive);
      window.removeEventListener("keydown", onKey, passive);
      document.removeEventListener("scroll", onScroll, passive);
    };
  }, [runKey, turn]);

  useEffect(() => {
    if (runKey === null || away.current || !turn.current) return;
    const el = target(turn.current);
    if (!el) return;
    const box = el.getBoundingClientRect();
    const free = room(el);
    if (box.top >= free.top && box.bottom <= free.bottom) return;
    // Taller than the room: its start; otherwise all of it, moving as little as needed.
    el.scrollIntoView({ block: box.height > free.bottom - free.top ? "start" : "nearest" });
  });
}
