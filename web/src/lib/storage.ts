import { useCallback, useEffect, useState } from "react";

// The interface keeps only small preferences of its own. Every key goes through this module so
// a missing, unparsable or unreadable value falls back to the caller's default and a failing
// storage never breaks a surface.

export const STORAGE_PREFIX = "velmoria.studio.";

export const StorageKeys = {
  localePreference: "locale-preference",
  themePreference: "theme-preference",
  activeScopeId: "active-scope-id",
  displayName: "display-name",
  toolGrants: (tenantId: string) => `toolGrants.${tenantId}`,
  brainSizeMomentShown: (scopeId: string) => `brainSizeMomentShown.${scopeId}`,
  factObservation: (tenantId: string) => `pulse.factObservation.${tenantId}`,
  firstRunCompleted: (scopeId: string) => `firstRunCompleted.${scopeId}`,
  sidebarCollapsed: (scopeId: string) => `sidebar-collapsed.${scopeId}`,
  runsSeen: (scopeId: string) => `runsSeen.${scopeId}`,
  connectCatalogInstalls: "connect.catalog-installs.v1",
  documentsListHidden: "documents-list-hidden",
  journalDraftBody: "journal.draft.body",
  journalDraftDate: "journal.draft.date",
  journalDraftFloor: "journal.draft.floor",
  journalDraftStamp: "journal.draft.stamp",
  journalLastEntryDate: "journal.lastEntryDate",
  journalRepoRoots: "journal.repoRoots",
  deskScenesOpen: "deskChassis.scenesOpen",
  yourCall: (slug: string, what: "account" | "effort" | "model") => `yourCall.${slug}.${what}`,
  yourCallReveal: "yourCallReveal",
  workSurfaceGlassOpen: "workSurface.glassOpen",
  workSurfaceSidebarOpen: "workSurface.sidebarOpen",
  workbenchWorkspace: "workbench.workspace",
  workbenchTeammate: (teammateId: string) => `workbench.teammate.${teammateId}`,
  personalReconnectNudgeShown: (id: string) => `personalReconnectNudgeShown.${id}`,
  personalFirstRunRecoverySnoozed: (id: string) => `personalFirstRunRecoverySnoozed.${id}`,
  privateActivationShown: (id: string) => `privateActivationShown.${id}`,
  privateActivationDismissed: (id: string) => `privateActivationDismissed.${id}`,
  privateActivationConverted: (id: string) => `privateActivationConverted.${id}`,
  // What the member typed in a desk and where they were: kept on this device, so a close, a crash or
  // a restart of the window loses neither.
  deskDraft: (scope: string, desk: string) => `desk.draft:${scope}:${desk}`,
  deskOpenThread: (scope: string, desk: string) => `desk.open-thread:${scope}:${desk}`,
  lastPlace: "window.last-place",
  /** In session storage: set at the first page a window shows, so its later pages are no fresh start. */
  windowStarted: "window.started",
} as const;

/** Keys written directly, outside the prefixed module. */
export const RawKeys = {
  analyticsOptOut: "velmoria.studio.product-analytics.optout",
  analyticsInstallId: "velmoria.studio.product-analytics.install-id",
  diagnosticsAcknowledged: "velmoria.diagnostics.acknowledged",
  threads: "velmoria.threads.v1",
  workSessionsNotify: "velmoria.work-sessions.notify",
  dailyBriefNotify: "velmoria.daily-brief.notify",
  dailyBriefDay: (localDate: string) => `velmoria.daily-brief.day.${localDate}`,
  firstProofDismissed: (scope: string) => `velmoria.first-proof.dismissed.${scope}`,
  firstProofDeviceBrief: (scope: string) => `velmoria.first-proof.device-brief.v2.${scope}`,
  onboardingInterview: "velmoria.onboarding.interview",
} as const;

/** Keys of session storage. */
export const SessionKeys = {
  analyticsSessionId: "velmoria.team-admin-onboarding.session-id",
  arrivedScope: "vma.arrived-scope",
  connectionSkip: (workspace: string, step: string) => `velmoria.connection-skip:${workspace}:${step}`,
  firstProofDeviceBriefSession: (scope: string) => `velmoria.first-proof.device-brief.session.${scope}`,
} as const;

export type StorageArea = "local" | "session";

function area(which: StorageArea): Storage {
  // Reading the property itself can throw when storage is disabled.
  return which === "local" ? window.localStorage : window.sessionStorage;
}

/** Reads a JSON value; anything missing, unparsable, unreadable or refused by `accept` is `fallback`. */
export function readStored<T>(
  key: string,
  fallback: T,
  accept?: (value: unknown) => value is T,
  which: StorageArea = "local",
): T {
  try {
    const raw = area(which).getItem(STORAGE_PREFIX + key);
    if (raw === null) return fallback;
    const value: unknown = JSON.parse(raw);
    if (accept && !accept(value)) return fallback;
    return value as T;
  } catch {
    return fallback;
  }
}

/** Writes a JSON value; answers whether it was stored. */
export function writeStored(key: string, value: unknown, which: StorageArea = "local"): boolean {
  try {
    area(which).setItem(STORAGE_PREFIX + key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** Removes a value; answers whether the removal went through. */
export function removeStored(key: string, which: StorageArea = "local"): boolean {
  try {
    area(which).removeItem(STORAGE_PREFIX + key);
    return true;
  } catch {
    return false;
  }
}

/** Plain text access for the keys written directly. */
export function readRaw(key: string, which: StorageArea = "local"): string | null {
  try {
    return area(which).getItem(key);
  } catch {
    return null;
  }
}

export function writeRaw(key: string, value: string, which: StorageArea = "local"): boolean {
  try {
    area(which).setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeRaw(key: string, which: StorageArea = "local"): boolean {
  try {
    area(which).removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/**
 * A stored value as React state. The first render shows `fallback` (so every render of a fresh
 * window starts the same); the stored value is loaded after mount.
 */
export function useStoredValue<T>(
  key: string,
  fallback: T,
  accept?: (value: unknown) => value is T,
): [T, (value: T) => boolean] {
  const [value, setValue] = useState<T>(fallback);
  useEffect(() => {
    setValue(readStored(key, fallback, accept));
    // The fallback and the check are fixed per key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const set = useCallback(
    (next: T) => {
      setValue(next);
      return writeStored(key, next);
    },
    [key],
  );
  return [value, set];
}

export function isOneOf<const T extends readonly string[]>(options: T) {
  return (value: unknown): value is T[number] => typeof value === "string" && options.includes(value);
}
