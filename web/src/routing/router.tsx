import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { historyTracker } from "../guard/history";
import { openableUri } from "../lib/openable-uri";
import { openInBrowser } from "../onboarding/browser";
import { rememberPlace, restoreLastPlace } from "./last-place";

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

/**
 * What a click on a link asks for. Any link into the interface is routed in place, also with Ctrl,
 * Shift or the middle button: the window has no tabs or second windows to open it in. A web address
 * of another origin opens in the member's browser, never in the application's own page. Other
 * links (a download, mailto:) are left to the engine.
 */
export type LinkClick = { kind: "in-app"; link: HTMLAnchorElement; url: URL } | { kind: "outside"; url: string };

export function linkClick(event: MouseEvent): LinkClick | null {
  if (event.defaultPrevented || (event.button !== 0 && event.button !== 1)) return null;
  const target = event.target instanceof Element ? event.target.closest("a") : null;
  if (!target || !target.href || target.hasAttribute("download")) return null;
  const url = new URL(target.href, window.location.href);
  if (url.origin === window.location.origin) return { kind: "in-app", link: target, url };
  const outside = openableUri(url.href);
  return outside ? { kind: "outside", url: outside } : null;
}

/** The link of a click the router takes over inside the interface. */
export function isInPageLinkClick(event: MouseEvent): HTMLAnchorElement | null {
  const click = linkClick(event);
  return click?.kind === "in-app" ? click.link : null;
}

let startTried = false;

/** The first location of this page: where the member was, on the window's fresh start. */
function firstLocation(): RouteLocation {
  if (!startTried) {
    startTried = true;
    restoreLastPlace();
  }
  return readLocation();
}

export function RouterProvider({ children }: { children: ReactNode }) {
  const [location, setLocation] = useState<RouteLocation>(firstLocation);

  useEffect(() => rememberPlace(location.pathname, location.search), [location]);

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
      // A middle click arrives as "auxclick" only; a primary one as "click".
      if (event.button !== (event.type === "auxclick" ? 1 : 0)) return;
      const click = linkClick(event);
      if (!click) return;
      event.preventDefault();
      if (click.kind === "outside") return void openInBrowser(click.url);
      const url = click.url;
      if (url.pathname + url.search === window.location.pathname + window.location.search && url.hash) {
        window.location.hash = url.hash;
        return;
      }
      navigate(url.pathname + url.search + url.hash);
    };
    document.addEventListener("click", onClick);
    document.addEventListener("auxclick", onClick);
    return () => {
      document.removeEventListener("click", onClick);
      document.removeEventListener("auxclick", onClick);
    };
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
