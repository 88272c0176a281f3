import { useState } from "react";

// A control whose code is heavy but only needed once a person reaches for it (a menu, a tooltip)
// loads that code at the first reach instead of with the window. Once loaded, every later
// instance renders the full control from its first frame.

export interface FirstUse<T> {
  /** The module, once it has loaded. */
  loaded: () => T | null;
  /** Starts the load (once); a failed load may be tried again. */
  load: () => Promise<T>;
}

export function firstUse<T>(importer: () => Promise<T>): FirstUse<T> {
  let module: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    loaded: () => module,
    load: () =>
      (pending ??= importer().then(
        (m) => (module = m),
        (error: unknown) => {
          pending = null;
          throw error;
        },
      )),
  };
}

interface Arrival<T> {
  module: T;
  /** Whether this control's own reach brought the module (rather than it being there already). */
  reached: boolean;
  /** Whether the light stand-in had focus when the module arrived. */
  hadFocus: boolean;
}

/**
 * The loaded module (null until then) and a `reach` that loads it. Swapping the light stand-in
 * for the full control replaces its element, so the arrival says whether focus must move back.
 */
export function useFirstUse<T>(parts: FirstUse<T>) {
  const [arrival, setArrival] = useState<Arrival<T> | null>(() => {
    const module = parts.loaded();
    return module ? { module, reached: false, hadFocus: false } : null;
  });
  const reach = (standIn?: HTMLElement) => {
    parts.load().then(
      (module) => setArrival((was) => was ?? { module, reached: true, hadFocus: standIn !== undefined && document.activeElement === standIn }),
      // A load that fails leaves the light control in place; the next reach tries again.
      () => {},
    );
  };
  return { arrival, reach };
}
