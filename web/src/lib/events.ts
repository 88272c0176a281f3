import { useEffect, useRef } from "react";
import { inDesktopShell, listen } from "../bridge";

/** Back-end events the interface listens to. */
export const BackendEvents = {
  navigate: "app:navigate",
  deepLinkReceived: "app:deep-link-received",
  identityResolved: "auth:identity-resolved",
  signInFailed: "auth:sign-in-failed",
  personalProvisioned: "auth:personal-provisioned",
  personalProvisionFailed: "auth:personal-provision-failed",
  personalAccountProvisioned: "auth:personal-account-provisioned",
  personalAccountProvisionFailed: "auth:personal-account-provision-failed",
  personalRecovered: "auth:personal-recovered",
  personalRecoveryFailed: "auth:personal-recovery-failed",
  scopeConnected: "auth:scope-connected",
  scopeConnectFailed: "auth:scope-connect-failed",
  googleClaim: "connect:google-claim",
  githubSignIn: "connect:github-sign-in",
  agentStep: "agent://step",
  runtimeActivity: "runtime://activity",
} as const;

/** Window events that tell other mounted surfaces to read their data again. */
export const BroadcastEvents = {
  machineAccountTruthChanged: "velmoria:machine-account-truth-changed",
  toolGrantsChanged: "velmoria:tool-grants-changed",
  teammatesChanged: "velmoria:teammates-changed",
  displayNameChanged: "velmoria:display-name-changed",
  salesDeskTurnedOn: "velmoria:sales-desk-turned-on",
} as const;

export type BroadcastEvent = (typeof BroadcastEvents)[keyof typeof BroadcastEvents];

export function broadcast(event: BroadcastEvent, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new Event(event) : new CustomEvent(event, { detail }));
}

/**
 * Listens to a back-end event while the calling surface is mounted and `enabled`; inside the
 * desktop shell only. The handler may change between renders without re-subscribing.
 */
export function useBackendEvent(event: string, handler: (payload: unknown) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled || !inDesktopShell()) return;
    let active = true;
    const stop = listen(event, (payload) => {
      if (active) latest.current(payload);
    });
    return () => {
      active = false;
      stop();
    };
  }, [event, enabled]);
}

/** Listens to an in-page broadcast while mounted. */
export function useBroadcast(event: BroadcastEvent, handler: (detail: unknown) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const on = (e: Event) => latest.current(e instanceof CustomEvent ? e.detail : undefined);
    window.addEventListener(event, on);
    return () => window.removeEventListener(event, on);
  }, [event]);
}
