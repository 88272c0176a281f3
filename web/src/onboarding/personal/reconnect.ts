import { useEffect, useRef, useState } from "react";
import { commands, type PersonalReconnectHint } from "../../generated/commands";
import { track } from "../../lib/analytics";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { openInBrowser } from "../browser";
import { failurePayloadText } from "../sign-in-failure";
import { BROWSER_WAIT_MS } from "./model";
import { stringField, useMounted } from "./shared";

// Reconnecting a personal brain whose sign-in is gone: the back end begins a verified sign-in with
// the key it already holds, the browser finishes it, and the callback reports how it went.

export type ReconnectFailure =
  | "nothing-to-reconnect"
  | "key-missing"
  | "other-account"
  | "no-longer-active"
  | "no-longer-active-key"
  | "browser"
  | "begin"
  | "timeout"
  | "other";

export type ReconnectState =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "waiting"; state: string; since: number }
  | { step: "done"; tenantId: string }
  | { step: "failed"; failure: ReconnectFailure };

/** Sorts a reconnect failure text into what the member is told; the text itself is never shown. */
export function classifyReconnectFailure(text: string): ReconnectFailure {
  const t = text.toLowerCase();
  if (t.includes("waiting to reconnect")) return "nothing-to-reconnect";
  if (t.includes("personal credential for this brain is no longer cached")) return "key-missing";
  if (t.includes("personal_reconnect_identity_mismatch")) return "other-account";
  if (t.includes("personal_reconnect_target_no_longer_active"))
    return t.includes("needs its own key") ? "no-longer-active-key" : "no-longer-active";
  return "other";
}

/** A failure the recovery code repairs, rather than another sign-in. */
export function reconnectNeedsRecovery(failure: ReconnectFailure): boolean {
  return failure === "key-missing" || failure === "no-longer-active-key";
}

/** Reads whether this computer holds a personal brain to reconnect; null when none, or when that cannot be told. */
export async function readReconnectHint(): Promise<PersonalReconnectHint | null> {
  try {
    const answer = await commands.personalReconnectHint();
    return answer.status === "ok" ? answer.data : null;
  } catch {
    return null;
  }
}

/** The reconnect of one brain: begin, the browser, then the callback's event or the time limit. */
export function useReconnect(hint: PersonalReconnectHint, onReconnected: (tenantId: string) => void) {
  const mounted = useMounted();
  const [state, setState] = useState<ReconnectState>({ step: "idle" });
  const latest = useRef(onReconnected);
  latest.current = onReconnected;

  const begin = async () => {
    setState({ step: "starting" });
    track("personal_reconnect_started");
    let begun;
    try {
      begun = await commands.personalReconnectBegin();
    } catch (e) {
      begun = { status: "error" as const, error: failurePayloadText(e) };
    }
    if (!mounted.current) return;
    if (begun.status === "error") {
      const kind = classifyReconnectFailure(begun.error);
      track("personal_reconnect_failed", { stage: "begin", kind });
      setState({ step: "failed", failure: kind === "other" ? "begin" : kind });
      return;
    }
    const opened = await openInBrowser(begun.data.authorize_url);
    if (!mounted.current) return;
    if (!opened) {
      track("personal_reconnect_failed", { stage: "browser-open" });
      setState({ step: "failed", failure: "browser" });
      return;
    }
    setState({ step: "waiting", state: begun.data.state, since: Date.now() });
  };

  const waiting = state.step === "waiting";
  // The account flavour names its attempt; the credential flavour names the brain it reached.
  const ours = (payload: unknown) =>
    state.step === "waiting" && (stringField(payload, "state") ?? state.state) === state.state;
  const succeed = (payload: unknown) => {
    const tenantId = stringField(payload, "tenant_id");
    if (!ours(payload) || !tenantId) return;
    track("personal_reconnect_succeeded");
    setState({ step: "done", tenantId });
    latest.current(tenantId);
  };
  const fail = (payload: unknown) => {
    if (!ours(payload)) return;
    const text = stringField(payload, "reason") ?? failurePayloadText(payload);
    const kind = classifyReconnectFailure(text);
    track("personal_reconnect_failed", { stage: "callback", kind });
    setState({ step: "failed", failure: kind });
  };
  useBackendEvent(BackendEvents.personalProvisioned, succeed, waiting);
  useBackendEvent(BackendEvents.personalAccountProvisioned, succeed, waiting);
  useBackendEvent(BackendEvents.personalProvisionFailed, fail, waiting);
  useBackendEvent(BackendEvents.personalAccountProvisionFailed, fail, waiting);

  useEffect(() => {
    if (state.step !== "waiting") return;
    const left = BROWSER_WAIT_MS - (Date.now() - state.since);
    const timer = setTimeout(() => {
      track("personal_reconnect_failed", { stage: "timeout" });
      setState({ step: "failed", failure: "timeout" });
    }, Math.max(0, left));
    return () => clearTimeout(timer);
  }, [state]);

  return { state, begin, reset: () => setState({ step: "idle" }), label: hint.label };
}
