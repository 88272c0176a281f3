import { RotateCw } from "lucide-react";
import { useEffect, useState } from "react";
import { Button, OnboardingFrame, Spinner } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { backend, type TenantSummary } from "../../lib/backend";
import { call } from "../../lib/ipc";
import { RawKeys, StorageKeys, readRaw, writeStored } from "../../lib/storage";
import { useRouter, useSearchParam } from "../../routing/router";
import type { ClaudeCliStatus, RouterConfig } from "../router-model";
import { isSaved } from "../router-model";
import { AccountScreen, type Provisioned } from "./AccountScreen";
import { AiStep } from "./AiStep";
import { Interview } from "./Interview";
import { BOOT_SLOW_MS, wizardSourcesFromPicks, type CanAnswer, type SourceHint, type WizardSource } from "./model";
import { RecoveryScreen } from "./RecoveryScreen";
import { sleep, useMounted } from "./shared";
import { SourcesPicker } from "./SourcesPicker";
import { personalTexts, wizardLabelTexts } from "./texts";
import { Wizard, WizardStepper, type WizardOutcome, type WizardStep } from "./Wizard";

type Stage =
  | { name: "boot" }
  | { name: "account"; path: "email" | "passphrase" }
  | { name: "recovery"; automatic: boolean }
  | { name: "reveal"; code: string; disclosure: string | null }
  | { name: "interview" }
  | { name: "picker"; hints: SourceHint[] }
  | { name: "ai"; then: "wizard" | "back-to-wizard" }
  | { name: "wizard" }
  | { name: "exit"; outcome: WizardOutcome };

interface Boot {
  signedIn: boolean;
  email: string | null;
  inOrganisation: boolean;
  personalId: string | null;
  mode: "account" | "credential" | null;
  routerSaved: boolean | null;
  claudeInstalled: boolean;
}

async function bootCheck(): Promise<Boot> {
  const user = await backend.authCurrentUser().catch(() => null);
  const session = user?.status === "ok" ? user.data : null;
  const boot: Boot = {
    signedIn: !!session,
    email: session?.email ?? null,
    inOrganisation: !!session?.organization_id,
    personalId: null,
    mode: null,
    routerSaved: null,
    claudeInstalled: false,
  };
  if (session) {
    const active = await backend.authActiveTenant().catch(() => null);
    const activeId = active?.status === "ok" ? active.data : null;
    if (activeId) {
      let summary: TenantSummary | null = null;
      for (let attempt = 0; attempt < 2 && !summary; attempt += 1) {
        if (attempt > 0) await sleep(400);
        summary = await backend.tenantActive().catch(() => null);
      }
      if (summary && summary.tenant_id === activeId && summary.is_default_personal) {
        boot.personalId = activeId;
        boot.mode = summary.personal_access_mode === "account" ? "account" : summary.personal_access_mode === "credential" ? "credential" : null;
      }
    }
  }
  const [router, claude] = await Promise.all([
    call<RouterConfig>("router_config_get").catch(() => null),
    call<ClaudeCliStatus>("claude_cli_status").catch(() => null),
  ]);
  boot.routerSaved = router?.status === "ok" ? isSaved(router.data) : null;
  boot.claudeInstalled = claude?.status === "ok" && claude.data.installed;
  return boot;
}

/** From no personal workspace to a personal brain that reads sources and can answer. */
export default function PersonalOnboardingPage() {
  const t = useTexts(personalTexts);
  const wizardLabels = useTexts(wizardLabelTexts);
  const c = useTexts(common);
  const { navigate } = useRouter();
  const mounted = useMounted();
  const recover = useSearchParam("recover") === "1";
  // A brain this computer has never opened is opened with its saved passphrase.
  const passphrasePath = useSearchParam("path") === "passphrase";
  const interviewOn = useSearchParam("interview") === "on" || readRaw(RawKeys.onboardingInterview) === "on";
  const [stage, setStage] = useState<Stage>({ name: "boot" });
  const [boot, setBoot] = useState<Boot | null>(null);
  const [slow, setSlow] = useState(false);
  const [bootRun, setBootRun] = useState(0);
  const [personalId, setPersonalId] = useState<string | null>(null);
  const [wizardStart, setWizardStart] = useState<{ step: WizardStep; preselected: WizardSource[] | null }>({
    step: "welcome",
    preselected: null,
  });
  const [aiConnected, setAiConnected] = useState(false);
  const [confirmError, setConfirmError] = useState(false);
  const [wizardMounted, setWizardMounted] = useState(false);
  const [jump, setJump] = useState<{ step: WizardStep; n: number } | null>(null);
  useEffect(() => {
    if (stage.name === "wizard") setWizardMounted(true);
  }, [stage.name]);

  const afterWorkspace = () => setStage(interviewOn ? { name: "interview" } : { name: "wizard" });

  useEffect(() => {
    let live = true;
    setSlow(false);
    const timer = setTimeout(() => live && setSlow(true), BOOT_SLOW_MS);
    track("personal_onboarding_viewed");
    void bootCheck().then((found) => {
      if (!live || !mounted.current) return;
      clearTimeout(timer);
      setBoot(found);
      setPersonalId(found.personalId);
      if (recover) setStage({ name: "recovery", automatic: true });
      else if (!found.personalId) setStage({ name: "account", path: passphrasePath ? "passphrase" : "email" });
      else setStage(interviewOn ? { name: "interview" } : { name: "wizard" });
    });
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // Runs again only when the member asks to retry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bootRun]);

  const provisioned = (p: Provisioned) => {
    setPersonalId(p.tenantId);
    if (p.recoveryCode) setStage({ name: "reveal", code: p.recoveryCode, disclosure: p.disclosure });
    else afterWorkspace();
  };

  const confirmBackup = async () => {
    if (!personalId) return;
    setConfirmError(false);
    const answer = await call("personal_confirm_key_backup", { tenantId: personalId }).catch(() => null);
    if (!mounted.current) return;
    if (answer?.status === "ok") afterWorkspace();
    else setConfirmError(true);
  };

  const canAnswer: CanAnswer = aiConnected || boot?.routerSaved === true ? "yes" : boot?.routerSaved === null ? "unknown" : "no";

  let body;
  switch (stage.name) {
    case "boot":
      body = slow ? (
        <div className="stack" role="status">
          <h1>{t.slowTitle}</h1>
          <p>{t.slowBody}</p>
          <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={() => setBootRun((n) => n + 1)}>
            {c.tryAgain}
          </Button>
        </div>
      ) : (
        <div className="stack" role="status">
          <Spinner />
          <p>{t.booting}</p>
        </div>
      );
      break;
    case "account":
      body = (
        <AccountScreen
          key={stage.path}
          initialPath={stage.path}
          workEmail={boot?.inOrganisation ? boot.email : null}
          inOrganisation={!!boot?.inOrganisation}
          onProvisioned={provisioned}
          onRecover={() => setStage({ name: "recovery", automatic: false })}
        />
      );
      break;
    case "recovery":
      body = (
        <RecoveryScreen
          automatic={stage.automatic}
          onSetUpInstead={() => setStage({ name: "account", path: "email" })}
          onUsePassphrase={() => setStage({ name: "account", path: "passphrase" })}
        />
      );
      break;
    case "reveal":
      body = (
        <div className="stack">
          <h1>{t.revealTitle}</h1>
          <code className="recovery-code">{stage.code}</code>
          {stage.disclosure && <p>{stage.disclosure}</p>}
          <Button kind="primary" onClick={() => void confirmBackup()}>
            {t.revealConfirm}
          </Button>
          {confirmError && <p role="alert">{t.revealFailed}</p>}
        </div>
      );
      break;
    case "interview":
      body = <Interview scopeId={personalId} onDone={(hints) => setStage({ name: "picker", hints })} />;
      break;
    case "picker":
      body = (
        <SourcesPicker
          hints={stage.hints}
          onMap={(picks) => {
            const preselected = wizardSourcesFromPicks(picks);
            setWizardStart(preselected.length > 0 ? { step: "connect", preselected } : { step: "welcome", preselected: null });
            setStage({ name: "ai", then: "wizard" });
          }}
          onSkip={() => setStage({ name: "ai", then: "wizard" })}
          onEverything={() => {
            setWizardStart({ step: "welcome", preselected: null });
            setStage({ name: "wizard" });
          }}
        />
      );
      break;
    case "ai":
      body = (
        <div className="stack">
          {/* The AI step stands inside the wizard's way: its step bar stays, at the step it came from. */}
          <WizardStepper step={stage.then === "back-to-wizard" ? "sync" : wizardStart.step} />
          <AiStep
          scopeId={personalId}
          reading={null}
          claudeInstalled={!!boot?.claudeInstalled}
          onDone={(connected) => {
            if (connected) setAiConnected(true);
            setStage({ name: "wizard" });
          }}
          />
        </div>
      );
      break;
    case "exit": {
      const names = stage.outcome.connected.map((s) => wizardLabels[s]);
      const list = names.join(", ");
      body = (
        <div className="stack">
          <h1>{canAnswer === "yes" ? t.exitAllSet : canAnswer === "no" ? t.exitCannotAnswer : t.exitUnsure}</h1>
          {canAnswer === "no" && (
            <Button onClick={() => setStage({ name: "ai", then: "wizard" })}>{t.connectAi}</Button>
          )}
          {names.length === 0 ? (
            <p>
              {t.noSources}{" "}
              <Button
                onClick={() => {
                  setWizardStart({ step: "connect", preselected: null });
                  setJump({ step: "connect", n: (jump?.n ?? 0) + 1 });
                  setStage({ name: "wizard" });
                }}
              >
                {t.connectSource}
              </Button>
            </p>
          ) : (
            <p>{stage.outcome.filling ? t.sourcesFilling(list, names.length > 1) : t.sourcesIn(list, names.length > 1)}</p>
          )}
          <Button
            kind="primary"
            onClick={() => {
              // Home opens the workspace this onboarding made, where its first brief is, not the
              // list of every workspace the stored choice would otherwise fall back to.
              if (personalId) writeStored(StorageKeys.activeScopeId, personalId);
              navigate("/", { replace: true });
            }}
          >
            {t.openBrain}
          </Button>
        </div>
      );
      break;
    }
    default:
      body = null;
  }

  // The wizard stays mounted behind the AI step so a sync keeps running while the member links an AI.
  const isWizard = stage.name === "wizard";
  const keepWizard = wizardMounted && (isWizard || stage.name === "ai" || stage.name === "exit");
  // A screen of one form reads at a form's width; the wizard and its picks need the wide card.
  const oneForm = stage.name === "boot" || stage.name === "account" || stage.name === "recovery";
  return (
    <OnboardingFrame wide={!oneForm}>
      {!isWizard && body}
      {(keepWizard || isWizard) && (
        <div hidden={!isWizard}>
          <Wizard
            jump={jump}
            tenantId={personalId}
            initialStep={wizardStart.step}
            preselected={wizardStart.preselected}
            showAiOnFirstSync={!interviewOn}
            onAiStep={() => setStage({ name: "ai", then: "back-to-wizard" })}
            onExit={(outcome) => setStage({ name: "exit", outcome })}
            onSkip={() => navigate("/", { replace: true })}
          />
        </div>
      )}
    </OnboardingFrame>
  );
}
