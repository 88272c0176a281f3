import { useCallback, useEffect, useRef, useState } from "react";
import { defineTexts, useLocale, type Language } from "../i18n/locale";
import { syncFailureWords } from "../lib/labels/sync-failure";
import { openInBrowser } from "./browser";
import { connectors, FINAL_SYNC_STATES, isGoogleSource, type ConnectorSyncState } from "./connectors";

// One connect card of the founding administrator's wizard: sign the source in through the
// browser, wait for the connection, start the first sync and wait for its outcome.

export const CONNECT_POLL_MS = 2_000;
export const CONNECT_GIVE_UP_MS = 300_000;

export type CardState =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "signing-in" }
  | { step: "syncing" }
  | { step: "connected"; items: number }
  | { step: "unavailable" }
  | { step: "failed"; text: string; retry: boolean }
  | { step: "still-syncing" };

export const syncFailureTexts = defineTexts(
  {
    auth_expired: "The connection expired. Connect it again.",
    rate_limited: "The provider is limiting requests right now. Try again in a few minutes.",
    provider_unreachable: "The provider could not be reached. Try again in a moment.",
    quota_exceeded: "The provider's quota for this account is used up. Try again later.",
    config_invalid: "This source is not set up correctly. Ask your admin to check its settings.",
    generic: "The first sync did not finish.",
    signInTimedOut: "The sign-in did not finish in time.",
    browserDidNotOpen: "Your browser did not open.",
  },
  {
    auth_expired: "La conexión caducó. Vuelve a conectarla.",
    rate_limited: "El proveedor está limitando las solicitudes. Inténtalo en unos minutos.",
    provider_unreachable: "No se pudo contactar con el proveedor. Inténtalo en un momento.",
    quota_exceeded: "Se agotó la cuota del proveedor para esta cuenta. Inténtalo más tarde.",
    config_invalid: "Esta fuente no está bien configurada. Pide a tu administrador que revise sus ajustes.",
    generic: "La primera sincronización no terminó.",
    signInTimedOut: "El inicio de sesión no terminó a tiempo.",
    browserDidNotOpen: "Tu navegador no se abrió.",
  },
);

type FailureTexts = (typeof syncFailureTexts)["en"];

/** Why the first sync failed: the sentence for its reason, or the general one with what the runtime said when a person can read it. */
export function syncFailureSentence(state: ConnectorSyncState, t: FailureTexts, language: Language): string {
  const reason = state.failure_reason ?? "";
  if (reason in t && reason !== "generic") return t[reason as keyof FailureTexts];
  const why = syncFailureWords(reason, language, null) ?? syncFailureWords(state.last_error, language, null);
  if (!why) return t.generic;
  const sentence = why[0].toUpperCase() + why.slice(1);
  return `${t.generic} ${/[.!?…]$/.test(sentence) ? sentence : `${sentence}.`}`;
}

export interface ConnectDeps {
  now: () => number;
  wait: (ms: number) => Promise<void>;
}

const realDeps: ConnectDeps = {
  now: () => Date.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export function useConnectCard(tenantId: string | null, sources: string[], t: FailureTexts, deps: ConnectDeps = realDeps) {
  const { language } = useLocale();
  const [state, setState] = useState<CardState>({ step: "idle" });
  const run = useRef(0);
  useEffect(() => () => void (run.current += 1), []);
  // A new workspace stops every poll of the old one.
  useEffect(() => {
    run.current += 1;
    setState({ step: "idle" });
  }, [tenantId]);

  const connect = useCallback(async () => {
    if (!tenantId || sources.length === 0) return;
    const mine = ++run.current;
    const live = () => run.current === mine;
    setState({ step: "starting" });
    const google = sources.every(isGoogleSource);
    const begun = google
      ? await connectors.googleOauthBegin(tenantId, sources).catch(() => null)
      : await connectors.oauthBegin(tenantId, sources[0]).catch(() => null);
    if (!live()) return;
    if (!begun || begun.status === "error") {
      setState({ step: "failed", text: begun?.status === "error" ? begun.error : t.generic, retry: true });
      return;
    }
    if (!begun.data.configured || !begun.data.authorize_url) {
      setState({ step: "unavailable" });
      return;
    }
    if (!(await openInBrowser(begun.data.authorize_url))) {
      if (live()) setState({ step: "failed", text: t.browserDidNotOpen, retry: true });
      return;
    }
    if (!live()) return;
    setState({ step: "signing-in" });

    // Wait until every source is connected and not expired.
    const started = deps.now();
    const pending = new Set(sources);
    while (pending.size > 0) {
      if (deps.now() - started > CONNECT_GIVE_UP_MS) {
        setState({ step: "failed", text: t.signInTimedOut, retry: true });
        return;
      }
      await deps.wait(CONNECT_POLL_MS);
      if (!live()) return;
      for (const source of [...pending]) {
        const status = await connectors.oauthStatus(tenantId, source).catch(() => null);
        if (!live()) return;
        if (status?.status === "ok" && status.data.connected && status.data.expired !== true) pending.delete(source);
      }
    }

    setState({ step: "syncing" });
    const triggers = await Promise.all(sources.map((s) => connectors.syncTrigger(tenantId, s).catch(() => null)));
    if (!live()) return;
    const allFinal = triggers.every((r) => r?.status === "ok" && (r.data.status === "completed" || r.data.status === "failed"));
    const syncStarted = deps.now();
    const finals = new Map<string, ConnectorSyncState>();
    for (let first = true; finals.size < sources.length; first = false) {
      if (!(first && allFinal)) {
        if (deps.now() - syncStarted > CONNECT_GIVE_UP_MS) {
          setState({ step: "still-syncing" });
          return;
        }
        await deps.wait(CONNECT_POLL_MS);
        if (!live()) return;
      }
      for (const source of sources) {
        if (finals.has(source)) continue;
        const answer = await connectors.syncState(tenantId, source).catch(() => null);
        if (!live()) return;
        if (answer?.status === "ok" && answer.data && FINAL_SYNC_STATES.has(answer.data.status)) finals.set(source, answer.data);
      }
    }
    const failed = [...finals.values()].find((s) => s.status === "failed");
    if (failed) {
      setState({ step: "failed", text: syncFailureSentence(failed, t, language), retry: failed.retryable !== false });
      return;
    }
    setState({ step: "connected", items: [...finals.values()].reduce((n, s) => n + (s.items_fetched ?? 0), 0) });
  }, [tenantId, sources, t, deps, language]);

  return { state, connect };
}
