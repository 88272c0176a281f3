import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { historyTracker } from "../guard/history";

// The export has one HTML file per route, so any address loads the interface; from there on the
// interface moves between routes inside the page, keeping its providers (and the unlocked private
// workspace) for the life of the window.

export interface RouteLocation {
  /** Normalised path: no trailing "/" (except the root), no "index.html". */
  pathname: string;
  /** The query, with its "?" when present. */
  search: string;
}

export function normalizePath(pathname: string): string {
  let path = pathname;
  try {
    path = decodeURIComponent(path);
  } catch {
    // Keep the raw text when it is not valid percent-encoding.
  }
  path = path.replace(/\/index\.html$/, "/").replace(/\.html$/, "");
  if (path.length > 1) path = path.replace(/\/+$/, "");
  return path === "" ? "/" : path;
}

function readLocation(): RouteLocation {
  return { pathname: normalizePath(window.location.pathname), search: window.location.search };
}

export interface NavigateOptions {
  replace?: boolean;
}

interface RouterState {
  location: RouteLocation;
  navigate: (to: string, options?: NavigateOptions) => void;
}

const RouterContext = createContext<RouterState | null>(null);

/** True for a plain primary-button click on a same-origin link the router should take over. */
export function isInPageLinkClick(event: MouseEvent): HTMLAnchorElement | null {
  if (event.defaultPrevented || event.button !== 0) return null;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return null;
  const target = event.target instanceof Element ? event.target.closest("a") : null;
  if (!target || !target.href || target.hasAttribute("download")) return null;
  const frame = target.getAttribute("target");
  if (frame && frame !== "_self") return null;
  const url = new URL(target.href, window.location.href);
  if (url.origin !== window.location.origin) return null;
  return target;
}

export function RouterProvider({ children }: { children: ReactNode }) {
  const [location, setLocation] = useState<RouteLocation>(readLocation);

  const navigate = useCallback((to: string, options: NavigateOptions = {}) => {
    const url = new URL(to, window.location.href);
    const target = url.pathname + url.search + url.hash;
    if (options.replace) window.history.replaceState(window.history.state, "", target);
    else window.history.pushState(null, "", target);
    setLocation(readLocation());
  }, []);

  useEffect(() => historyTracker().onAcceptedMove(() => setLocation(readLocation())), []);

  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      const link = isInPageLinkClick(event);
      if (!link) return;
      event.preventDefault();
      const url = new URL(link.href, window.location.href);
      if (url.pathname + url.search === window.location.pathname + window.location.search && url.hash) {
        window.location.hash = url.hash;
        return;
      }
      navigate(url.pathname + url.search + url.hash);
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [navigate]);

  const value = useMemo(() => ({ location, navigate }), [location, navigate]);
  return <RouterContext.Provider value={value}>{children}</RouterContext.Provider>;
}

export function useRouter(): RouterState {
  const state = useContext(RouterContext);
  if (!state) throw new Error("useRouter() called outside <RouterProvider>");
  return state;
}

export function useSearchParam(name: string): string | null {
  const { location } = useRouter();
  return new URLSearchParams(location.search).get(name);
}
