import { RotateCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, OnboardingFrame } from "../components/ui";
import { common } from "../i18n/common";
import { defineTexts, useLocale, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { BackendEvents, useBackendEvent } from "../lib/events";
import { fireAndForget } from "../lib/ipc";
import { StorageKeys, writeStored } from "../lib/storage";
import { useRouter, useSearchParam } from "../routing/router";
import { openInBrowser } from "./browser";
import { useDoorReconnectHint } from "./personal/door-reconnect";
import { ReconnectCard } from "./personal/ReconnectCard";
import { BROWSER_WAIT_MS, SIGN_IN_POLL_MS, classifySignInFailure, failurePayloadText, signInFailureText } from "./sign-in-failure";
import { FailureText } from "../components/FailureText";

export const signInTexts = defineTexts(
  {
    title: "Welcome to Velmoria",
    intro: "Sign in to your account, or sign up. One step in your browser.",
    signIn: "Sign in",
    signUp: "Sign up",
    opening: "Opening your browser...",
    waiting: "Waiting for your browser...",
    awaiting: "Finish in your browser. This screen updates on its own when you are done.",
    browserDidNotOpen: "We could not open your browser. Make sure your computer has a default browser set, then try again.",
    personalNotIdentified: "We could not identify your private workspace. Sign in with the account you used for it and try again.",
    personalNotOpened: "We could not open your private workspace. Try again.",
    needsWorkspace:
      "You are signed in, and this account does not belong to a team yet. You do not need one. Personal is a private workspace for one person. If a team is adding you, wait a moment and try again instead. If a team invited you, open the invitation email and accept it first. Then sign in here with the email you accepted it with.",
    timeout: "We did not hear back from your browser. This usually means the tab was closed before finishing. Try again when you are ready.",
  },
  {
    title: "Te damos la bienvenida a Velmoria",
    intro: "Inicia sesión en tu cuenta o regístrate. Un paso en tu navegador.",
    signIn: "Iniciar sesión",
    signUp: "Registrarse",
    opening: "Abriendo tu navegador...",
    waiting: "Esperando a tu navegador...",
    awaiting: "Termina en tu navegador. Esta pantalla se actualiza sola cuando acabes.",
    browserDidNotOpen: "No pudimos abrir tu navegador. Comprueba que tu equipo tenga un navegador predeterminado y vuelve a intentarlo.",
    personalNotIdentified: "No pudimos identificar tu espacio privado. Inicia sesión con la cuenta que usaste para él y vuelve a intentarlo.",
    personalNotOpened: "No pudimos abrir tu espacio privado. Inténtalo de nuevo.",
    needsWorkspace:
      "Has iniciado sesión y esta cuenta aún no pertenece a un equipo. No lo necesitas. Personal es un espacio privado para una sola persona. Si un equipo te está añadiendo, espera un momento e inténtalo de nuevo. Si un equipo te invitó, abre el correo de invitación y acéptala primero. Después inicia sesión aquí con el correo con el que la aceptaste.",
    timeout: "No tuvimos noticias de tu navegador. Suele pasar cuando la pestaña se cerró antes de terminar. Inténtalo de nuevo cuando quieras.",
  },
);

type Intent = "sign-in" | "sign-up";
type State =
  | { step: "idle" }
  | { step: "preparing"; intent: Intent }
  | { step: "awaiting"; intent: Intent; since: number }
  | { step: "failed"; text: string }
  | { step: "needs-workspace" }
  | { step: "timeout" };

interface ResolvedScope {
  tenant_id?: unknown;
  kind?: unknown;
  minted?: unknown;
}

const SURFACE = "sign-in-front-door";

function report(event: string, action: string) {
  fireAndForget(() => backend.authRouteReport(event, SURFACE, action));
}

/** The sign-in front door: one browser step for signing in or signing up. */
export default function SignInPage() {
  const t = useTexts(signInTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const { navigate } = useRouter();
  const personal = useSearchParam("personal") === "1";
  const [state, setState] = useState<State>({ step: "idle" });
  const reconnect = useDoorReconnectHint();
  const attempt = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const listening = state.step === "preparing" || state.step === "awaiting";
  // Every answer belongs to one attempt; a cancel or a new attempt makes older answers stale.
  const live = (mine: number) => mounted.current && attempt.current === mine;
  const settle = (next: State) => {
    attempt.current += 1;
    setState(next);
  };

  const goHome = (action: string, event: string) => {
    report(BackendEvents.identityResolved, action);
    track(event);
    settle({ step: "idle" });
    navigate("/", { replace: true });
  };

  const start = async (intent: Intent) => {
    const mine = ++attempt.current;
    setState({ step: "preparing", intent });
    track("sign_in_entry_identity_first", { intent });
    let begun;
    try {
      begun = await backend.authIdentitySignInBegin(intent, personal ? true : null);
    } catch (e) {
      begun = { status: "error" as const, error: failurePayloadText(e instanceof Error ? e.message : e) };
    }
    if (!live(mine)) return;
    if (begun.status === "error") {
      track("sign_in_entry_identity_failed", { stage: "begin" });
      setState({ step: "failed", text: signInFailureText(begun.error, language) });
      return;
    }
    const opened = await openInBrowser(begun.data.authorize_url);
    if (!live(mine)) return;
    if (!opened) {
      track("sign_in_entry_identity_failed", { stage: "browser-open" });
      setState({ step: "failed", text: t.browserDidNotOpen });
      return;
    }
    setState({ step: "awaiting", intent, since: Date.now() });
  };

  useBackendEvent(
    BackendEvents.identityResolved,
    (payload) => {
      const mine = attempt.current;
      const scopes = (payload as { scopes?: unknown } | null)?.scopes;
      const list: ResolvedScope[] = Array.isArray(scopes) ? scopes : [];
      void (async () => {
        if (personal) {
          const minted = list.filter((s) => s.kind === "personal" && s.minted === true);
          if (minted.length !== 1 || typeof minted[0].tenant_id !== "string") {
            return settle({ step: "failed", text: t.personalNotIdentified });
          }
          const id = minted[0].tenant_id;
          let switched: string | null = null;
          try {
            switched = (await backend.tenantSwitch(id))?.tenant_id ?? null;
          } catch {
            switched = null;
          }
          if (!live(mine)) return;
          if (switched !== id || !writeStored(StorageKeys.activeScopeId, id)) {
            return settle({ step: "failed", text: t.personalNotOpened });
          }
          return goHome("resolved_navigated_home", "sign_in_entry_identity_resolved");
        }
        if (Array.isArray(scopes) && scopes.length === 0) {
          const user = await backend.authCurrentUser().catch(() => null);
          if (!live(mine)) return;
          const org = user?.status === "ok" ? user.data?.organization_id : null;
          if (!org) {
            report(BackendEvents.identityResolved, "resolved_navigated_who_for");
            track("sign_in_entry_identity_resolved_org_less");
            settle({ step: "idle" });
            navigate("/onboarding/who-for/", { replace: true });
            return;
          }
        }
        goHome("resolved_navigated_home", "sign_in_entry_identity_resolved");
      })();
    },
    listening,
  );

  useBackendEvent(
    BackendEvents.signInFailed,
    (payload) => {
      const text = failurePayloadText(payload);
      report(BackendEvents.signInFailed, "failure_shown");
      const kind = classifySignInFailure(text);
      track("sign_in_entry_identity_failed", { stage: "callback", kind });
      if (kind === "needs-workspace") {
        if (personal) return settle({ step: "failed", text: t.personalNotIdentified });
        track("sign_in_entry_identity_needs_workspace");
        return settle({ step: "needs-workspace" });
      }
      settle({ step: "failed", text: signInFailureText(text, language) });
    },
    listening,
  );

  // While the browser has the member: watch the clock and the session.
  useEffect(() => {
    if (state.step !== "awaiting") return;
    const mine = attempt.current;
    const since = state.since;
    let polling = false;
    const timer = setInterval(() => {
      if (!live(mine)) return;
      if (Date.now() - since > BROWSER_WAIT_MS) {
        track("sign_in_entry_identity_timeout");
        settle({ step: "timeout" });
        return;
      }
      if (personal || polling) return;
      polling = true;
      backend
        .authCurrentUser()
        .then((answer) => {
          if (live(mine) && answer.status === "ok" && answer.data) {
            goHome("resolved_navigated_home", "sign_in_entry_identity_resolved_via_poll");
          }
        })
        .catch(() => {})
        .finally(() => {
          polling = false;
        });
    }, SIGN_IN_POLL_MS);
    return () => clearInterval(timer);
    // The attempt counter and the clock start are what this wait depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state]);

  const busyIntent = state.step === "preparing" || state.step === "awaiting" ? state.intent : null;
  const label = (intent: Intent, idle: string) =>
    busyIntent === intent ? (state.step === "preparing" ? t.opening : t.waiting) : idle;

  return (
    <OnboardingFrame>
      <h1>{t.title}</h1>
      <p className="lead">{t.intro}</p>
      {reconnect.hint && (
        <ReconnectCard
          hint={reconnect.hint}
          onReconnected={(id) => void reconnect.open(id)}
          onRecover={() => navigate("/onboarding/personal/?recover=1")}
          onGone={reconnect.dismiss}
        />
      )}
      {reconnect.openFailed && (
        <p className="field-error" role="alert">
          {t.personalNotOpened}
        </p>
      )}
      {(state.step === "idle" || state.step === "preparing" || state.step === "awaiting") && (
        <div className="stack onboarding-actions">
          <Button kind="primary" size="lg" busy={busyIntent === "sign-in"} disabled={busyIntent !== null} onClick={() => void start("sign-in")}>
            {label("sign-in", t.signIn)}
          </Button>
          <Button size="lg" busy={busyIntent === "sign-up"} disabled={busyIntent !== null} onClick={() => void start("sign-up")}>
            {label("sign-up", t.signUp)}
          </Button>
        </div>
      )}
      {state.step === "awaiting" && (
        <div className="stack" role="status">
          <p>{t.awaiting}</p>
          <Button
            kind="ghost"
            onClick={() => {
              track("sign_in_entry_identity_cancelled");
              settle({ step: "idle" });
            }}
          >
            {c.cancel}
          </Button>
        </div>
      )}
      {state.step === "failed" && (
        <div className="stack" role="alert">
          <p><FailureText text={state.text} /></p>
          <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={() => settle({ step: "idle" })}>
            {c.tryAgain}
          </Button>
        </div>
      )}
      {state.step === "timeout" && (
        <div className="stack" role="alert">
          <p>{t.timeout}</p>
          <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={() => settle({ step: "idle" })}>
            {c.tryAgain}
          </Button>
        </div>
      )}
      {state.step === "needs-workspace" && (
        <div className="stack" role="status">
          <p>{t.needsWorkspace}</p>
          <div className="row">
            <Button onClick={() => settle({ step: "idle" })}>{c.tryAgain}</Button>
            <Button
              kind="primary"
              onClick={() => {
                track("sign_in_entry_gate_continue");
                navigate("/onboarding/who-for/?via=gate");
              }}
            >
              {c.continue}
            </Button>
          </div>
        </div>
      )}
    </OnboardingFrame>
  );
}
