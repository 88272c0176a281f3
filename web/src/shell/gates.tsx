import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { inDesktopShell } from "../bridge";
import { Button } from "../components/ui/Button";
import { Spinner } from "../components/ui/Spinner";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { fireAndForget, unwrap } from "../lib/ipc";
import { SLOW_READ_MS } from "../lib/use-load";
import { useRouter } from "../routing/router";
import { PAINTED_MARKER, sleep } from "../root/first-paint";
import { gateTexts } from "./gates-texts";
import { useScope } from "./scope";
import { isPrivatePersonal } from "./scope-model";
import { START_ROUTE_PATHS, decideStart, type StartRoute } from "./start-decision";
import { UnlockRecoveryOptions, useUnlockRecovery } from "./unlock-recovery";
import { unlockRecoveryTexts } from "./unlock-recovery-texts";
import { windowSession } from "./window-session";

export const STATUS_LINE_DELAY_MS = 2_000;

function startDeps() {
  return {
    anyUsableSession: backend.authAnyUsableSession,
    clientUpdateStatus: backend.clientUpdateStatus,
    tenantList: backend.tenantList,
    currentUser: backend.authCurrentUser,
    report: (event: string, surface: string, action: string, detail: string) =>
      fireAndForget(() => backend.authRouteReport(event, surface, action, detail)),
    wait: sleep,
    timeout: (ms: number) => sleep(ms).then(() => "timeout" as const),
  };
}

/** Routes a start to the update page, the fork, the sign-in, or lets the shell render. */
export function AuthGate({ children }: { children: ReactNode }) {
  const t = useTexts(gateTexts);
  const c = useTexts(common);
  const { navigate } = useRouter();
  const [route, setRoute] = useState<StartRoute | null>(null);
  const [slow, setSlow] = useState(false);
  const [late, setLate] = useState(false);

  useEffect(() => {
    if (!inDesktopShell()) return;
    let mounted = true;
    const timer = setTimeout(() => setSlow(true), STATUS_LINE_DELAY_MS);
    // Past the usual time the check says it is slow, not stuck, while it keeps waiting.
    const lateTimer = setTimeout(() => setLate(true), SLOW_READ_MS);
    void decideStart(startDeps()).then((decided) => {
      if (!mounted) return;
      clearTimeout(timer);
      clearTimeout(lateTimer);
      setRoute(decided);
      if (decided !== "shell") navigate(START_ROUTE_PATHS[decided], { replace: true });
    });
    return () => {
      mounted = false;
      clearTimeout(timer);
      clearTimeout(lateTimer);
    };
  }, [navigate]);

  if (route === "shell") return <>{children}</>;
  return (
    <main className="gate" aria-busy="true">
      <Spinner label={t.checking} />
      {slow && <p className="gate-status">{t.checking}</p>}
      {late && (
        <p className="gate-status muted" role="status">
          {c.slowRead}
        </p>
      )}
    </main>
  );
}

/** Holds a private personal workspace behind the unlock screen, once per window. */
export function LaunchLockGate({ children }: { children: ReactNode }) {
  const { scopesStatus, current, personalUnlocked, unlockedPersonalScopeId } = useScope();
  const [open, setOpen] = useState(windowSession.launchGateOpened);
  const locked =
    !open &&
    inDesktopShell() &&
    scopesStatus === "ready" &&
    isPrivatePersonal(current) &&
    !(personalUnlocked && unlockedPersonalScopeId === current?.id);

  useEffect(() => {
    if (open || scopesStatus !== "ready" || !current) return;
    // Unlocking, or starting on (or leaving for) another workspace, opens the gate for good.
    if (!isPrivatePersonal(current) || (personalUnlocked && unlockedPersonalScopeId === current.id)) {
      windowSession.launchGateOpened = true;
      setOpen(true);
    }
  }, [open, scopesStatus, current, personalUnlocked, unlockedPersonalScopeId]);

  if (!open && scopesStatus === "loading" && inDesktopShell()) {
    return (
      <main className="gate" aria-busy="true">
        <Spinner />
      </main>
    );
  }
  if (locked && current) return <UnlockScreen scopeId={current.id} />;
  return <>{children}</>;
}

export const PASSWORD_MIN_LENGTH = 16;

/** The private workspace's unlock screen: biometrics when this device offers them, else the password. */
export function UnlockScreen({ scopeId, relock = false }: { scopeId: string; relock?: boolean }) {
  const t = useTexts(gateTexts);
  const r = useTexts(unlockRecoveryTexts);
  const { scopes, setCurrent, unlockPersonal } = useScope();
  const recovery = useUnlockRecovery(scopeId);
  // Without the key on this computer no password matches: only a recovery opens the workspace.
  const keyState = recovery.credential === "absent" || recovery.credential === "unreadable" ? recovery.credential : null;
  const [biometricAvailable, setBiometricAvailable] = useState(false);
  const [usePassword, setUsePassword] = useState(false);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState<"biometric" | "password" | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const mounted = useRef(true);
  const prefix = relock ? "private_relock_" : "launch_unlock_";

  useEffect(() => {
    mounted.current = true;
    track(`${prefix}shown`);
    backend
      .biometricUnlockAvailable()
      .then((available) => {
        if (mounted.current) setBiometricAvailable(available === true);
      })
      .catch(() => {});
    return () => {
      mounted.current = false;
    };
  }, [prefix]);

  const others = scopes.filter((s) => s.type !== "master" && s.id !== scopeId);
  const showPassword = !biometricAvailable || usePassword;

  const biometric = async () => {
    setBusy("biometric");
    setMessage(null);
    let ok = false;
    try {
      ok = (await backend.unlockBiometric()) === true;
    } catch {
      ok = false;
    }
    if (!mounted.current) return;
    setBusy(null);
    if (ok) {
      track(`${prefix}biometric_unlocked`);
      unlockPersonal(scopeId);
    } else {
      track(`${prefix}biometric_failed`);
      setMessage(t.biometricFailed);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password.trim().length < PASSWORD_MIN_LENGTH || busy) return;
    setBusy("password");
    setMessage(null);
    try {
      const matches = unwrap(await backend.tenantPersonalVerifyCredential(scopeId, password));
      if (!mounted.current) return;
      if (matches === true) {
        setPassword("");
        track(`${prefix}passphrase_unlocked`);
        unlockPersonal(scopeId);
      } else {
        setMessage(t.passwordMismatch);
      }
    } catch {
      if (mounted.current) setMessage(t.verifyFailed);
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  return (
    <main className="unlock" {...{ [PAINTED_MARKER]: "" }}>
      <div className="unlock-card">
        <div className="onboarding-brand">
          <span className="brand-mark" aria-hidden="true" /> Velmoria
        </div>
        <h1>{t.lockTitle}</h1>
        <p>{keyState === "absent" ? r.noKeyBody : t.lockBody}</p>
        {keyState === "unreadable" ? (
          <div className="stack" role="alert">
            <p>{r.unreadable}</p>
            <Button kind="primary" onClick={recovery.probeAgain}>
              {r.checkAgain}
            </Button>
          </div>
        ) : keyState === "absent" ? null : !showPassword ? (
          <div className="stack">
            <Button kind="primary" busy={busy === "biometric"} onClick={() => void biometric()}>
              {busy === "biometric" ? t.waitingBiometric : t.unlockBiometric}
            </Button>
            <Button kind="ghost" onClick={() => setUsePassword(true)}>
              {t.usePassword}
            </Button>
          </div>
        ) : (
          <form className="stack" onSubmit={(e) => void submit(e)}>
            <label htmlFor="unlock-password">{t.passwordLabel}</label>
            <input
              id="unlock-password"
              type="password"
              autoComplete="current-password"
              autoFocus
              value={password}
              onChange={(e) => {
                setPassword(e.target.value);
                setMessage(null);
              }}
            />
            <Button kind="primary" type="submit" busy={busy === "password"} disabled={password.trim().length < PASSWORD_MIN_LENGTH}>
              {busy === "password" ? t.unlocking : t.unlock}
            </Button>
            {biometricAvailable && (
              <Button kind="ghost" onClick={() => setUsePassword(false)}>
                {t.backToBiometric}
              </Button>
            )}
          </form>
        )}
        {message && (
          <p className="field-error" role="alert">
            {message}
          </p>
        )}
        <UnlockRecoveryOptions
          scopeId={scopeId}
          passkeyOffered={recovery.passkeyOffered}
          onUnlocked={() => {
            track(`${prefix}passkey_unlocked`);
            unlockPersonal(scopeId);
          }}
        />
        {others.length > 0 && (
          <Button kind="ghost" onClick={() => void setCurrent(others[0].id)}>
            {t.otherWorkspaces}
          </Button>
        )}
      </div>
    </main>
  );
}
