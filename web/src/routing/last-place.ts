import { pageWasReloaded } from "../lib/page-reload";
import { StorageKeys, readStored, writeStored } from "../lib/storage";
import { ONBOARDING_PATHS, PROBE_PATHS } from "./paths";

// Where the member was when the window last closed: a fresh start of the window (its first page,
// not a reload and not an address it was opened at) comes back there instead of Home. A window's
// session storage lives as long as the window, so a page opened at "/" later in the same window (a
// link to Home, a browser's address bar) is no fresh start and opens Home.

let restored = false;

/** A place worth coming back to: one of the interface's pages, not a sign-in, onboarding or probe step. */
export function isPlaceToRestore(place: string): boolean {
  if (!place.startsWith("/") || place.startsWith("//") || place.includes("\\")) return false;
  const path = place.split(/[?#]/)[0];
  if (path === "/" || path === "/_not-found") return false;
  const steps: readonly string[] = [...ONBOARDING_PATHS, ...PROBE_PATHS];
  return !steps.some((step) => path === step || path.startsWith(`${step}/`)) && !path.startsWith("/onboarding");
}

/** Remembers the place the member is at now. */
export function rememberPlace(pathname: string, search: string): void {
  const place = pathname + search;
  if (isPlaceToRestore(place)) writeStored(StorageKeys.lastPlace, place, "local");
  else if (pathname === "/") writeStored(StorageKeys.lastPlace, "/", "local");
}

/**
 * On the window's fresh start at its first page, moves the address to the remembered place before the
 * router reads it; true when it did. Called once, before the first render.
 */
export function restoreLastPlace(): boolean {
  const firstPageOfTheWindow = !readStored<boolean>(StorageKeys.windowStarted, false, (v): v is boolean => v === true, "session");
  writeStored(StorageKeys.windowStarted, true, "session");
  if (!firstPageOfTheWindow || pageWasReloaded()) return false;
  if (window.location.pathname !== "/" || window.location.search !== "" || window.location.hash !== "") return false;
  const place = readStored<string>(StorageKeys.lastPlace, "", (v): v is string => typeof v === "string", "local");
  if (!isPlaceToRestore(place)) return false;
  window.history.replaceState(window.history.state, "", place);
  restored = true;
  return true;
}

/** Whether this page's window came back where the member was (what was open there comes back too). */
export function windowCameBack(): boolean {
  return restored;
}
