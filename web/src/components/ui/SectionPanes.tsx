import * as RadixTabs from "@radix-ui/react-tabs";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface PaneItem {
  key: string;
  title: string;
  /** The id the address names this part by. */
  anchor: string;
  content: ReactNode;
}

/** The pane that holds the element the address's fragment names, if any does. */
function paneOfFragment(root: HTMLElement | null, fragment: string): { key: string; target: HTMLElement } | null {
  if (!root || !fragment) return null;
  const target = document.getElementById(decodeURIComponent(fragment));
  if (!target || !root.contains(target)) return null;
  const pane = target.closest<HTMLElement>("[data-pane]");
  return pane?.dataset.pane ? { key: pane.dataset.pane, target } : null;
}

/**
 * A long page as parts shown one at a time, chosen from an index beside them (a vertical tab list:
 * arrow keys move between parts). Every part stays mounted while hidden, so what a member typed in
 * one is still there when they come back, and a link to any card of the page (`#card-id`) opens the
 * part that holds it and brings the card into view. The chosen part is kept in the address.
 */
/** Brings `target` into view now and again as the page settles, for two seconds or until the member moves. */
function keepInView(target: HTMLElement) {
  let moved = false;
  const stop = () => {
    moved = true;
  };
  const events = ["wheel", "keydown", "touchstart", "mousedown"] as const;
  for (const name of events) window.addEventListener(name, stop, { once: true, passive: true });
  const show = () => {
    if (!moved && target.isConnected) target.scrollIntoView?.({ block: "start" });
  };
  requestAnimationFrame(show);
  const timers = [150, 400, 900, 2000].map((ms) => setTimeout(show, ms));
  setTimeout(() => {
    for (const timer of timers) clearTimeout(timer);
    for (const name of events) window.removeEventListener(name, stop);
  }, 2100);
}

export function SectionPanes({ parts, label, className }: { parts: PaneItem[]; label: string; className?: string }) {
  const root = useRef<HTMLDivElement>(null);
  const [current, setCurrent] = useState(parts[0]?.key ?? "");

  const anchors = useRef(new Set<string>());
  anchors.current = new Set(parts.map((part) => part.anchor));

  const followFragment = useCallback(() => {
    const found = paneOfFragment(root.current, window.location.hash.slice(1));
    if (!found) return;
    setCurrent(found.key);
    // A part opens at the top of the page, under its title; a card of it comes into view once
    // its part is laid out, and stays there while the cards above it finish loading and grow,
    // until the member scrolls or types themselves.
    if (!anchors.current.has(found.target.id)) keepInView(found.target);
  }, []);

  // Before the first paint, so a link to a card never shows the first part for a frame.
  useLayoutEffect(followFragment, [followFragment]);
  useEffect(() => {
    window.addEventListener("hashchange", followFragment);
    return () => window.removeEventListener("hashchange", followFragment);
  }, [followFragment]);

  const choose = (key: string) => {
    if (key === current) return;
    setCurrent(key);
    const anchor = parts.find((part) => part.key === key)?.anchor;
    // The address names the part, without a history entry per click, and without a scroll jump.
    if (anchor) window.history.replaceState(window.history.state, "", `#${anchor}`);
    // Chosen from the index further down a long part: the new part starts at its top.
    if ((root.current?.getBoundingClientRect().top ?? 0) < 0) window.scrollTo({ top: 0 });
  };

  return (
    <RadixTabs.Root
      ref={root}
      className={`sectioned section-panes${className ? ` ${className}` : ""}`}
      value={current}
      onValueChange={choose}
      orientation="vertical"
      activationMode="automatic"
    >
      <nav className="section-index" aria-label={label}>
        <p className="section-index-title" aria-hidden="true">
          {label}
        </p>
        <RadixTabs.List className="section-index-list" aria-label={label}>
          {parts.map((part) => (
            <RadixTabs.Trigger key={part.key} value={part.key} className="section-index-tab" onClick={() => choose(part.key)}>
              {part.title}
            </RadixTabs.Trigger>
          ))}
        </RadixTabs.List>
      </nav>
      <div className="sectioned-body">
        {parts.map((part) => (
          <RadixTabs.Content key={part.key} value={part.key} forceMount hidden={part.key !== current} data-pane={part.key}>
            {part.content}
          </RadixTabs.Content>
        ))}
      </div>
    </RadixTabs.Root>
  );
}
