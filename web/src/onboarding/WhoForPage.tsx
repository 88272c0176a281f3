import { useEffect, useState } from "react";
import { Button, OnboardingFrame, Spinner } from "../components/ui";
import { common } from "../i18n/common";
import { defineTexts, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend, type SessionSummary } from "../lib/backend";
import { links } from "../lib/settings";
import { useRouter, useSearchParam } from "../routing/router";
import { openInBrowser } from "./browser";

export const texts = defineTexts(
  {
    title: "Who is this brain for?",
    loading: "Getting your account ready.",
    invitationExpected: (email: string) =>
      `Expecting an invitation from your team? It arrives by email at ${email}. Once you accept it, this screen gets out of your way.`,
    viaGate: "Opening yours asks you to sign in once more in your browser.",
    justMe: "Just me",
    justMeBody: "A private workspace for one person. Your email, your data. Only you are in it.",
    setUpMine: "Set up my brain",
    myCompany: "My company",
    myCompanyBody: "A shared brain for your team, set up in your browser.",
    openCompany: "Set up my company",
    companyUnavailable:
      "This copy of Velmoria has no company sign-up address, so a company brain can't be started from here. Ask your company's administrator for an invitation, or start a private workspace now.",
    copyLink: "Your browser did not open. Copy this link into it:",
  },
  {
    title: "¿Para quién es este cerebro?",
    loading: "Preparando tu cuenta.",
    invitationExpected: (email: string) =>
      `¿Esperas una invitación de tu equipo? Llega por correo a ${email}. Cuando la aceptes, esta pantalla se apartará.`,
    viaGate: "Abrir el tuyo te pedirá iniciar sesión una vez más en tu navegador.",
    justMe: "Solo yo",
    justMeBody: "Un espacio privado para una persona. Tu correo, tus datos. Solo estás tú.",
    setUpMine: "Configurar mi cerebro",
    myCompany: "Mi empresa",
    myCompanyBody: "Un cerebro compartido para tu equipo, configurado en tu navegador.",
    openCompany: "Configurar mi empresa",
    companyUnavailable:
      "Esta copia de Velmoria no tiene dirección de alta para empresas, así que desde aquí no se puede empezar un cerebro de empresa. Pide una invitación al administrador de tu empresa o empieza ahora un espacio privado.",
    copyLink: "Tu navegador no se abrió. Copia este enlace en él:",
  },
);

/** The fork between a private brain and a company workspace. */
export default function WhoForPage() {
  const t = useTexts(texts);
  const c = useTexts(common);
  const { navigate } = useRouter();
  const viaGate = useSearchParam("via") === "gate";
  const [user, setUser] = useState<SessionSummary | null | undefined>(undefined);
  const [fallbackLink, setFallbackLink] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    track("onboarding_fork_viewed", { via: viaGate ? "gate" : "direct" });
    backend
      .authCurrentUser()
      .then((answer) => {
        if (!live) return;
        const found = answer.status === "ok" ? answer.data : null;
        setUser(found);
        if (!found && !viaGate) navigate("/onboarding/sign-in/", { replace: true });
      })
      .catch(() => {
        if (!live) return;
        setUser(null);
        if (!viaGate) navigate("/onboarding/sign-in/", { replace: true });
      });
    return () => {
      live = false;
    };
  }, [viaGate, navigate]);

  if (user === undefined) {
    return (
      <OnboardingFrame>
        <div className="stack" role="status">
          <Spinner />
          <p>{t.loading}</p>
        </div>
      </OnboardingFrame>
    );
  }

  const chooseCompany = async () => {
    track("onboarding_fork_chosen", { choice: "company" });
    if (!links.companyWorkspace || !(await openInBrowser(links.companyWorkspace))) setFallbackLink(links.companyWorkspace || null);
  };

  return (
    <OnboardingFrame wide>
      <h1>{t.title}</h1>
      {user?.email && <p className="muted">{t.invitationExpected(user.email)}</p>}
      {!user && viaGate && <p className="muted">{t.viaGate}</p>}
      <div className="choice-grid choice-grid-fill">
        <section className="choice-card">
          <h2>{t.justMe}</h2>
          <p>{t.justMeBody}</p>
          <Button
            kind="primary"
            onClick={() => {
              track("onboarding_fork_chosen", { choice: "personal" });
              navigate("/onboarding/personal/");
            }}
          >
            {t.setUpMine}
          </Button>
        </section>
        <section className="choice-card">
          <h2>{t.myCompany}</h2>
          <p>{t.myCompanyBody}</p>
          {!links.companyWorkspace && (
            <p className="field-hint" id="company-unavailable">
              {t.companyUnavailable}
            </p>
          )}
          <Button disabled={!links.companyWorkspace} aria-describedby={links.companyWorkspace ? undefined : "company-unavailable"} onClick={() => void chooseCompany()}>
            {t.openCompany}
          </Button>
          {fallbackLink !== null && (
            <div className="field">
              <label htmlFor="company-link">{t.copyLink}</label>
              <div className="row">
                <input id="company-link" readOnly value={fallbackLink} onFocus={(e) => e.currentTarget.select()} />
                <Button onClick={() => void navigator.clipboard?.writeText(fallbackLink).catch(() => {})}>{c.copy}</Button>
              </div>
            </div>
          )}
        </section>
      </div>
    </OnboardingFrame>
  );
}
