import { RotateCw } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Banner, Button, OnboardingFrame } from "../components/ui";
import { common } from "../i18n/common";
import { defineTexts, useLocale, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { BackendEvents, useBackendEvent } from "../lib/events";
import { call, errorText } from "../lib/ipc";
import { useRouter } from "../routing/router";
import { openInBrowser } from "./browser";
import { BROWSER_WAIT_MS, SIGN_IN_POLL_MS, failurePayloadText, signInFailureText } from "./sign-in-failure";
import {
  FIRST_SEARCH_BUDGET_MS,
  MEMBER_STEPS,
  isValidSlug,
  parseInvitation,
  reportedOutcome,
  searchOutcome,
  seconds,
  type MemberStep,
  type RetrievalResponse,
  type SearchOutcome,
} from "./team-member-model";
import { FailureText } from "../components/FailureText";

export const texts = defineTexts(
  {
    invalidTitle: "This invite link is invalid or expired",
    invalidBody:
      "We could not find a valid invitation in this link. Ask your admin to send you a fresh invite, or sign in if you already have an account.",
    toStart: "Go to the start",
    stepInvite: "Invite",
    hintInvite: "Accept invitation",
    stepSignIn: "Sign in",
    hintSignIn: "Identity provider",
    stepSearch: "First search",
    hintSearch: "Try the brain",
    stepPersonal: "Personal layer",
    hintPersonal: "Optional",
    stepComplete: "Ready",
    hintComplete: "Start using Velmoria",
    target: "Target: under 5 minutes",
    searchTarget: "First search lands in < 60s",
    fallbackCompany: "your company",
    joinTitle: (company: string) => `Join ${company} on Velmoria`,
    invitedBy: (inviter: string) => `${inviter} invited you.`,
    bullet1: "Search everything your company knows, with sources for every answer.",
    bullet2: "Work with desks that already know the company's context.",
    bullet3: "Keep a private personal layer that only you can search.",
    accept: "Accept invite",
    signInTitle: "Sign in with your work account",
    openingBrowser: "Opening your browser…",
    waitingBrowser: "Finish signing in in your browser. This step moves on by itself.",
    openAgain: "Open the sign-in page again",
    noResponse: "We didn’t hear back from your browser. Want to try again?",
    searchTitle: "Try the brain",
    searchPrompt: "Try it. Ask your brain about your last team meeting.",
    search: "Search",
    searching: "Searching",
    results: (count: number, secs: string) => `${count} ${count === 1 ? "result" : "results"} in ${secs}s`,
    slow: (secs: string) => `Slower than the 60s target (${secs}s).`,
    unreachable: (secs: string) => `Could not reach your brain in time (${secs}s). Nothing was made up.`,
    noMatch: (secs: string) => `No match yet (${secs}s). Try a different question.`,
    errored: (secs: string) => `Search errored after ${secs}s`,
    confidence: (pct: number) => `${pct}% confidence`,
    personalTitle: "Your personal layer",
    personalSources: ["Personal Gmail", "Personal Notion", "iMessage", "Personal Calendar", "Personal Drive", "Voice Notes"].join(" · "),
    personalPrivate: "Your personal layer is private. Only you can search it. Admins cannot see it.",
    connectLink: "Connect personal sources",
    doneTitle: "You are ready",
    signedInAs: (email: string) => `Signed in as ${email}.`,
    totalTime: (secs: number) => `Set up in ${secs} seconds`,
    underFive: "under 5 minutes",
    start: "Start using Velmoria",
  },
  {
    invalidTitle: "Este enlace de invitación no es válido o ha caducado",
    invalidBody:
      "No encontramos una invitación válida en este enlace. Pide a tu administrador una invitación nueva, o inicia sesión si ya tienes cuenta.",
    toStart: "Ir al inicio",
    stepInvite: "Invitación",
    hintInvite: "Aceptar la invitación",
    stepSignIn: "Iniciar sesión",
    hintSignIn: "Proveedor de identidad",
    stepSearch: "Primera búsqueda",
    hintSearch: "Prueba el cerebro",
    stepPersonal: "Capa personal",
    hintPersonal: "Opcional",
    stepComplete: "Listo",
    hintComplete: "Empieza a usar Velmoria",
    target: "Objetivo: menos de 5 minutos",
    searchTarget: "La primera búsqueda llega en < 60 s",
    fallbackCompany: "tu empresa",
    joinTitle: (company: string) => `Únete a ${company} en Velmoria`,
    invitedBy: (inviter: string) => `${inviter} te invitó.`,
    bullet1: "Busca todo lo que sabe tu empresa, con fuentes para cada respuesta.",
    bullet2: "Trabaja con mesas que ya conocen el contexto de la empresa.",
    bullet3: "Ten una capa personal privada que solo tú puedes buscar.",
    accept: "Aceptar la invitación",
    signInTitle: "Inicia sesión con tu cuenta de trabajo",
    openingBrowser: "Abriendo tu navegador…",
    waitingBrowser: "Termina de iniciar sesión en tu navegador. Este paso avanza solo.",
    openAgain: "Abrir de nuevo la página de inicio de sesión",
    noResponse: "No tuvimos noticias de tu navegador. ¿Quieres intentarlo de nuevo?",
    searchTitle: "Prueba el cerebro",
    searchPrompt: "Pruébalo. Pregunta a tu cerebro por tu última reunión de equipo.",
    search: "Buscar",
    searching: "Buscando",
    results: (count: number, secs: string) => `${count} ${count === 1 ? "resultado" : "resultados"} en ${secs} s`,
    slow: (secs: string) => `Más lento que el objetivo de 60 s (${secs} s).`,
    unreachable: (secs: string) => `No se pudo llegar a tu cerebro a tiempo (${secs} s). No se inventó nada.`,
    noMatch: (secs: string) => `Aún no hay coincidencias (${secs} s). Prueba otra pregunta.`,
    errored: (secs: string) => `La búsqueda falló tras ${secs} s`,
    confidence: (pct: number) => `${pct}% de confianza`,
    personalTitle: "Tu capa personal",
    personalSources: ["Gmail personal", "Notion personal", "iMessage", "Calendario personal", "Drive personal", "Notas de voz"].join(" · "),
    personalPrivate: "Tu capa personal es privada. Solo tú puedes buscar en ella. Los administradores no pueden verla.",
    connectLink: "Conectar fuentes personales",
    doneTitle: "Ya estás listo",
    signedInAs: (email: string) => `Sesión iniciada como ${email}.`,
    totalTime: (secs: number) => `Configurado en ${secs} segundos`,
    underFive: "menos de 5 minutos",
    start: "Empezar a usar Velmoria",
  },
);

type SignIn =
  | { step: "starting" }
  | { step: "waiting"; url: string; since: number }
  | { step: "failed"; text: string; cause: "begin_failed" | "callback_rejected" }
  | { step: "timeout" }
  | { step: "done"; email: string };

interface SearchResult {
  outcome: SearchOutcome;
  ms: number;
  answer: RetrievalResponse | null;
}

/**
 * A teammate's first run: accept, sign in, search the company brain, then go. Another invite link
 * opened while the wizard shows starts it again for that invitation.
 */
export default function TeamMemberPage() {
  const { location } = useRouter();
  return <TeamMemberWizard key={location.search} />;
}

function TeamMemberWizard() {
  const t = useTexts(texts);
  const c = useTexts(common);
  const { language } = useLocale();
  const { location, navigate } = useRouter();
  const [invitation] = useState(() => parseInvitation(location.search));
  const valid = isValidSlug(invitation.tenant);
  const openedAt = useRef(Date.now());
  const [index, setIndex] = useState(0);
  const [signIn, setSignIn] = useState<SignIn | null>(null);
  const [query, setQuery] = useState(t.searchPrompt);
  const [searching, setSearching] = useState(false);
  const [result, setResult] = useState<SearchResult | null>(null);
  const mounted = useRef(true);
  const step: MemberStep = MEMBER_STEPS[index];
  const slug = invitation.tenant as string;

  useEffect(() => {
    mounted.current = true;
    track("team_member_onboarding_started", {
      has_token: !!invitation.invite,
      has_tenant: !!invitation.tenant,
      has_inviter: !!invitation.inviter,
      link_status: valid ? "valid" : "invalid",
    });
    return () => {
      mounted.current = false;
    };
  }, [invitation, valid]);

  useEffect(() => {
    if (valid) track("team_member_onboarding_step_viewed", { step, index, elapsed_ms: Date.now() - openedAt.current });
  }, [step, index, valid]);

  const advance = () => {
    track("team_member_onboarding_step_completed", { step, index, elapsed_ms: Date.now() - openedAt.current });
    setIndex((i) => Math.min(i + 1, MEMBER_STEPS.length - 1));
  };

  const beginSignIn = async () => {
    setSignIn({ step: "starting" });
    const begun = await backend.authSignInBegin(slug).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (!mounted.current) return;
    if (begun.status === "error") {
      track("team_member_onboarding_sign_in_failed", { cause: "begin_failed" });
      setSignIn({ step: "failed", text: signInFailureText(begun.error, language), cause: "begin_failed" });
      return;
    }
    await openInBrowser(begun.data.authorize_url);
    if (mounted.current) setSignIn({ step: "waiting", url: begun.data.authorize_url, since: Date.now() });
  };

  useEffect(() => {
    if (step === "sign-in" && signIn === null) void beginSignIn();
    // Starts once when the step is reached.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  useBackendEvent(
    BackendEvents.signInFailed,
    (payload) => {
      track("team_member_onboarding_sign_in_failed", { cause: "callback_rejected" });
      setSignIn({ step: "failed", text: signInFailureText(failurePayloadText(payload), language), cause: "callback_rejected" });
    },
    signIn?.step === "waiting",
  );

  useEffect(() => {
    if (signIn?.step !== "waiting") return;
    const since = signIn.since;
    let polling = false;
    let live = true;
    const timer = setInterval(() => {
      if (Date.now() - since > BROWSER_WAIT_MS) {
        setSignIn({ step: "timeout" });
        return;
      }
      if (polling) return;
      polling = true;
      backend
        .authCurrentUser()
        .then((answer) => {
          if (!live || answer.status !== "ok" || !answer.data) return;
          setSignIn({ step: "done", email: answer.data.email });
          track("team_member_onboarding_step_completed", { step: "sign-in", index: 1, elapsed_ms: Date.now() - openedAt.current });
          setIndex(2);
        })
        .catch(() => {})
        .finally(() => {
          polling = false;
        });
    }, SIGN_IN_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [signIn]);

  const runSearch = async (e: FormEvent) => {
    e.preventDefault();
    const q = query.trim();
    if (!q || searching) return;
    setSearching(true);
    const started = Date.now();
    let answer: RetrievalResponse | null = null;
    try {
      const reply = await call<RetrievalResponse>("retrieve_query", { scopeId: slug, query: q, maxCitations: 5, modelPreset: "default" });
      answer = reply.status === "ok" ? reply.data : null;
    } catch {
      answer = null;
    }
    const ms = Date.now() - started;
    if (!mounted.current) return;
    const outcome = searchOutcome(answer, ms);
    track("team_member_onboarding_first_search", { outcome: reportedOutcome(outcome), latency_ms: ms, budget_ms: FIRST_SEARCH_BUDGET_MS });
    setResult({ outcome, ms, answer });
    setSearching(false);
  };

  if (!valid) {
    return (
      <OnboardingFrame>
        <h1>{t.invalidTitle}</h1>
        <p>{t.invalidBody}</p>
        <a className="btn btn-primary" href="/">
          {t.toStart}
        </a>
      </OnboardingFrame>
    );
  }

  const labels: Record<MemberStep, [string, string]> = {
    invite: [t.stepInvite, t.hintInvite],
    "sign-in": [t.stepSignIn, t.hintSignIn],
    "first-search": [t.stepSearch, t.hintSearch],
    "personal-connectors": [t.stepPersonal, t.hintPersonal],
    complete: [t.stepComplete, t.hintComplete],
  };
  const back = () => (index === 0 ? navigate("/") : setIndex(index - 1));
  const total = Date.now() - openedAt.current;

  const banner = (r: SearchResult) => {
    const secs = seconds(r.ms, language);
    switch (r.outcome) {
      case "ok":
        return t.results(r.answer?.citations.length ?? 0, secs);
      case "slow":
        return t.slow(secs);
      case "unreachable":
        return t.unreachable(secs);
      case "no_match":
        return t.noMatch(secs);
      case "error":
        return t.errored(secs);
    }
  };

  return (
    <OnboardingFrame wide>
      <div className="wizard">
        <ol className="wizard-rail">
          {MEMBER_STEPS.map((s, i) => (
            <li key={s} aria-current={i === index ? "step" : undefined} className={i < index ? "done" : undefined}>
              <strong>{labels[s][0]}</strong>
              <span className="muted">{labels[s][1]}</span>
            </li>
          ))}
          <li className="rail-note">{t.target}</li>
          <li className="rail-note">{t.searchTarget}</li>
        </ol>
        <section className="wizard-body">
          {step === "invite" && (
            <>
              <h1>{t.joinTitle(invitation.company ?? t.fallbackCompany)}</h1>
              {invitation.inviter && <p>{t.invitedBy(invitation.inviter)}</p>}
              <ul>
                <li>{t.bullet1}</li>
                <li>{t.bullet2}</li>
                <li>{t.bullet3}</li>
              </ul>
              <Button kind="primary" onClick={advance}>
                {t.accept}
              </Button>
            </>
          )}
          {step === "sign-in" && (
            <>
              <h1>{t.signInTitle}</h1>
              {(signIn === null || signIn.step === "starting") && <p role="status">{t.openingBrowser}</p>}
              {signIn?.step === "waiting" && (
                <div className="stack" role="status">
                  <p>{t.waitingBrowser}</p>
                  <button type="button" className="link-button" onClick={() => void openInBrowser(signIn.url)}>
                    {t.openAgain}
                  </button>
                </div>
              )}
              {signIn?.step === "failed" && (
                <div className="stack" role="alert">
                  <p><FailureText text={signIn.text} /></p>
                  <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={() => void beginSignIn()}>
                    {c.tryAgain}
                  </Button>
                </div>
              )}
              {signIn?.step === "timeout" && (
                <div className="stack" role="alert">
                  <p>{t.noResponse}</p>
                  <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={() => void beginSignIn()}>
                    {c.tryAgain}
                  </Button>
                </div>
              )}
            </>
          )}
          {step === "first-search" && (
            <>
              <h1>{t.searchTitle}</h1>
              <form className="stack" onSubmit={(e) => void runSearch(e)}>
                <label htmlFor="first-search" className="visually-hidden">
                  {t.searchTitle}
                </label>
                <input id="first-search" value={query} onChange={(e) => setQuery(e.target.value)} />
                <Button kind="primary" type="submit" busy={searching} disabled={!query.trim()}>
                  {searching ? t.searching : t.search}
                </Button>
              </form>
              {result && (
                <div className="stack">
                  <Banner title={banner(result)} tone={result.outcome === "ok" ? "info" : "warning"} />
                  {result.answer?.answer?.trim() ? (
                    <>
                      <p>{result.answer.answer}</p>
                      <ol className="citations">
                        {result.answer.citations.map((cit) => (
                          <li key={cit.chunk_id}>{cit.source_uri}</li>
                        ))}
                      </ol>
                    </>
                  ) : (
                    <ul className="hits">
                      {(result.answer?.citations ?? []).slice(0, 5).map((cit) => (
                        <li key={cit.chunk_id}>
                          <p>{cit.snippet}</p>
                          <span className="muted">
                            {cit.source_uri} · {t.confidence(Math.round(cit.confidence * 100))}
                          </span>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              )}
              <div className="row">
                <Button kind="ghost" onClick={advance}>
                  {c.skipForNow}
                </Button>
                <Button kind="primary" disabled={!result} onClick={advance}>
                  {c.continue}
                </Button>
              </div>
            </>
          )}
          {step === "personal-connectors" && (
            <>
              <h1>{t.personalTitle}</h1>
              <p>{t.personalSources}</p>
              <p>{t.personalPrivate}</p>
              <a href="/connect/">{t.connectLink}</a>
              <Button kind="primary" onClick={advance}>
                {c.continue}
              </Button>
            </>
          )}
          {step === "complete" && (
            <>
              <h1>{t.doneTitle}</h1>
              {signIn?.step === "done" && <p>{t.signedInAs(signIn.email)}</p>}
              <p>
                {t.totalTime(Math.round(total / 1000))}
                {total < 300_000 && <span className="badge">{t.underFive}</span>}
              </p>
              <Button
                kind="primary"
                onClick={() => {
                  track("team_member_onboarding_completed", { total_ms: total, first_search_latency_ms: result?.ms ?? null });
                  navigate("/");
                }}
              >
                {t.start}
              </Button>
            </>
          )}
          {step !== "complete" && (
            <Button kind="ghost" onClick={back}>
              {c.back}
            </Button>
          )}
        </section>
      </div>
    </OnboardingFrame>
  );
}
