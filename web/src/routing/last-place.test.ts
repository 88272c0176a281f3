import { afterEach, describe, expect, it } from "vitest";
import { StorageKeys, readStored, writeStored } from "../lib/storage";
import { isPlaceToRestore, rememberPlace, restoreLastPlace, windowCameBack } from "./last-place";

const stored = () => readStored<string>(StorageKeys.lastPlace, "", (v): v is string => typeof v === "string");

afterEach(() => {
  window.history.replaceState(null, "", "/");
  window.sessionStorage.clear();
});

describe("where the window comes back", () => {
  it.each(["/", "//elsewhere.example/x", "/\\\\host", "https://example.com/", "settings", "/_not-found", "/onboarding/sign-in", "/onboarding/who-for/", "/spikes/icons", ""])(
    "never comes back to %j",
    (place) => expect(isPlaceToRestore(place)).toBe(false),
  );

  it.each(["/settings", "/settings/audit", "/agents/finance/?thread=t-1", "/docs/my_notes_2027", "/connect#tool-servers"])(
    "comes back to %j",
    (place) => expect(isPlaceToRestore(place)).toBe(true),
  );

  it("remembers the page the member is on, and Home as no place to come back to", () => {
    rememberPlace("/agents/finance", "?thread=t-1");
    expect(stored()).toBe("/agents/finance?thread=t-1");
    rememberPlace("/onboarding/sign-in", "");
    expect(stored()).toBe("/agents/finance?thread=t-1");
    rememberPlace("/", "");
    expect(stored()).toBe("/");
  });

  it("starts where the member was only on a fresh start at the window's first page", () => {
    writeStored(StorageKeys.lastPlace, "/settings/audit");
    window.history.replaceState(null, "", "/connect");
    // Opened at an address: that address wins.
    expect(restoreLastPlace()).toBe(false);
    expect(window.location.pathname).toBe("/connect");
    expect(windowCameBack()).toBe(false);
    window.sessionStorage.clear();
    window.history.replaceState(null, "", "/");
    expect(restoreLastPlace()).toBe(true);
    expect(window.location.pathname).toBe("/settings/audit");
    expect(windowCameBack()).toBe(true);
  });

  it("opens Home for a later page of the same window, which is no fresh start", () => {
    writeStored(StorageKeys.lastPlace, "/settings/audit");
    window.history.replaceState(null, "", "/");
    expect(restoreLastPlace()).toBe(true);
    // The member (or a link) goes to Home in the same window: Home it is.
    window.history.replaceState(null, "", "/");
    expect(restoreLastPlace()).toBe(false);
    expect(window.location.pathname).toBe("/");
  });
});
