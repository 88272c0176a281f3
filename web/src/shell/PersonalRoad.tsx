import { RotateCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { inDesktopShell } from "../bridge";
import { Button } from "../components/ui/Button";
import { Spinner } from "../components/ui/Spinner";
import { commands, type PersonalProvisioningHint, type PersonalReconnectHint, type PersonalStatusResponse } from "../generated/commands";
import { useLocale, useTexts } from "../i18n/locale";
import { BackendEvents, useBackendEvent } from "../lib/events";
import { readReconnectHint } from "../onboarding/personal/reconnect";
import { ReconnectCard } from "../onboarding/personal/ReconnectCard";
import { useRouter } from "../routing/router";
import { personalRoadTexts } from "./personal-road-texts";
import { useScope, useScopeName } from "./scope";
import { privateWorkspaceName, type Scope } from "./scope-model";

// The personal road in the frame: the reconnect card of a personal brain whose sign-in is gone, and
// the set-up panel that "Private" shows before a personal brain exists on this computer.

const RECOVER_PATH = "/onboarding/personal/?recover=1";

/** The reconnect card above a personal workspace's page, when the back end names this brain. */
export function PersonalReconnectBanner({ scopeId }: { scopeId: string }) {
  const { navigate } = useRouter();
  const { refreshScopes } = useScope();
  const [hint, setHint] = useState<PersonalReconnectHint | null>(null);

  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    const read = () =>
      void readReconnectHint().then((found) => {
        // Once shown, the card stays until it is done with: a read during the browser wait would drop it.
        if (live) setHint((shown) => shown ?? (found?.tenant_id === scopeId ? found : null));
      });
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, [scopeId]);

  if (!hint) return null;
  return (
    <ReconnectCard
      key={hint.tenant_id}
      hint={hint}
      onReconnected={() => void refreshScopes()}
      onRecover={() => navigate(RECOVER_PATH)}
      onGone={() => setHint(null)}
    />
  );
}

export type Setup =
  | { step: "checking" }
  | { step: "reconnect"; hint: PersonalReconnectHint }
  | { step: "absent" }
  | { step: "enroll"; label: string }
  | { step: "unknown" };

async function readSetup(): Promise<Setup> {
  const reconnect = await readReconnectHint();
  if (reconnect) return { step: "reconnect", hint: reconnect };
  let answer: PersonalProvisioningHint | null = null;
  try {
    const read = await commands.personalProvisioningHint();
    answer = read.status === "ok" ? read.data : null;
  } catch {
    answer = null;
  }
  if (answer?.status === "absent") return { step: "absent" };
  if (answer?.status === "enrollable") return { step: "enroll", label: answer.hint.label };
  return { step: "unknown" };
}

/**
 * The hint's "could not decide" next to the workspace list: when the list has loaded and holds no
 * private workspace, and the company's personal status names none either, there is none to find and
 * the member is offered to turn one on, not told that the sign-in may be settling.
 */
export function settledSetup(
  found: Setup,
  list: { scopes: Scope[]; scopesStatus: string; personalGate: { status: PersonalStatusResponse | null; ready: boolean } },
): Setup {
  if (found.step !== "unknown" || list.scopesStatus !== "ready" || !list.personalGate.ready) return found;
  if (list.scopes.some((s) => s.type === "personal" && s.provisioned)) return found;
  const personal = list.personalGate.status;
  if (!personal || personal.provisioned || personal.personal_scope_id) return found;
  return { step: "absent" };
}

/**
 * What "Private" shows before its workspace exists here: what the state is, and its way forward. On
 * Home (`besideActivation`) the activation card is the way in, so the panel speaks only when it has
 * something of its own to say: a brain to reconnect or to open on this computer.
 */
export function PersonalSetupPanel({ besideActivation = false }: { besideActivation?: boolean }) {
  const t = useTexts(personalRoadTexts);
  const { navigate } = useRouter();
  const { scopes, setCurrent, activateProvisionedScope, scopesStatus, personalGate } = useScope();
  const { language } = useLocale();
  const scopeName = useScopeName();
  const [setup, setSetup] = useState<Setup>({ step: "checking" });
  const [run, setRun] = useState(0);
  const other = scopes.find((s) => s.provisioned && s.type !== "master" && s.type !== "personal") ?? null;

  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    setSetup({ step: "checking" });
    void readSetup().then((found) => {
      if (live) setSetup(found);
    });
    return () => {
      live = false;
    };
  }, [run]);

  // A recovery finished elsewhere changes what this computer holds.
  const again = useCallback(() => setRun((n) => n + 1), []);
  useBackendEvent(BackendEvents.personalRecovered, again);
  useBackendEvent(BackendEvents.personalRecoveryFailed, again);

  const shown = settledSetup(setup, { scopes, scopesStatus, personalGate });
  if (besideActivation && (shown.step === "checking" || shown.step === "absent" || shown.step === "unknown")) return null;
  let body;
  switch (shown.step) {
    case "checking":
      body = (
        <div className="stack" role="status">
          <Spinner />
          <p>{t.checking}</p>
        </div>
      );
      break;
    case "reconnect":
      body = (
        <ReconnectCard
          hint={shown.hint}
          onReconnected={(id) => void activateProvisionedScope(id)}
          onRecover={() => navigate(RECOVER_PATH)}
          onGone={again}
        />
      );
      break;
    case "enroll":
      body = (
        <div className="stack">
          <h1>{t.enrollTitle(privateWorkspaceName(shown.label, null, language))}</h1>
          <p>{t.enrollBody(privateWorkspaceName(shown.label, null, language))}</p>
          <div className="row">
            <Button kind="primary" onClick={() => navigate("/onboarding/personal/?path=passphrase")}>
              {t.usePassphrase}
            </Button>
            <Button onClick={() => navigate(RECOVER_PATH)}>{t.recover}</Button>
          </div>
        </div>
      );
      break;
    case "unknown":
      body = (
        <div className="stack" role="status">
          <h1>{t.unknownTitle}</h1>
          <p>{t.unknownBody}</p>
          <div className="row">
            <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={again}>
              {t.checkAgain}
            </Button>
            <Button onClick={() => navigate("/")}>{t.setUp}</Button>
          </div>
        </div>
      );
      break;
    default:
      body = (
        <div className="stack">
          <h1>{t.setUpTitle}</h1>
          <p>{t.setUpBody}</p>
          <Button kind="primary" onClick={() => navigate("/")}>
            {t.setUp}
          </Button>
        </div>
      );
  }

  return (
    <section className="personal-setup stack" aria-label={t.setUpTitle}>
      {body}
      {other && (
        <Button kind="ghost" onClick={() => void setCurrent(other.id)}>
          {t.goTo(scopeName(other))}
        </Button>
      )}
    </section>
  );
}
