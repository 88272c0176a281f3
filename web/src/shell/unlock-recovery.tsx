import { useEffect, useState } from "react";
import { Button } from "../components/ui/Button";
import { commands, type PersonalCredentialProbe } from "../generated/commands";
import { useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { unlockRecoveryTexts } from "./unlock-recovery-texts";

// What the unlock screen needs beyond the password: whether this computer holds the workspace's
// key at all, and whether a passkey can bring it back (this build can run the ceremony and the
// workspace has one enrolled).

export interface UnlockRecovery {
  credential: PersonalCredentialProbe | null;
  passkeyOffered: boolean;
  probeAgain: () => void;
}

async function probeCredential(scopeId: string): Promise<PersonalCredentialProbe | null> {
  try {
    const answer = await commands.tenantPersonalCredentialProbe(scopeId);
    return answer.status === "ok" ? answer.data : null;
  } catch {
    return null;
  }
}

async function passkeyEnrolled(scopeId: string): Promise<boolean> {
  try {
    if ((await commands.personalPasskeyRecoveryAvailable()) !== true) return false;
    const facts = await commands.tenantFactSummary(scopeId);
    return facts.status === "ok" && facts.data.has_passkey_recovery === true;
  } catch {
    return false;
  }
}

export function useUnlockRecovery(scopeId: string): UnlockRecovery {
  const [credential, setCredential] = useState<PersonalCredentialProbe | null>(null);
  const [passkeyOffered, setPasskeyOffered] = useState(false);
  const [run, setRun] = useState(0);

  useEffect(() => {
    let live = true;
    void probeCredential(scopeId).then((found) => live && setCredential(found));
    return () => {
      live = false;
    };
  }, [scopeId, run]);

  useEffect(() => {
    let live = true;
    void passkeyEnrolled(scopeId).then((offered) => live && setPasskeyOffered(offered));
    return () => {
      live = false;
    };
  }, [scopeId]);

  return { credential, passkeyOffered, probeAgain: () => setRun((n) => n + 1) };
}

/** The ways back in: Touch ID recovery where one is enrolled, and the recovery code. */
export function UnlockRecoveryOptions({
  scopeId,
  passkeyOffered,
  onUnlocked,
}: {
  scopeId: string;
  passkeyOffered: boolean;
  onUnlocked: () => void;
}) {
  const t = useTexts(unlockRecoveryTexts);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  const passkey = async () => {
    setBusy(true);
    setFailed(false);
    let unlocked = false;
    try {
      const answer = await commands.personalPasskeyRecoveryRecover(scopeId);
      unlocked = answer.status === "ok" && answer.data.unlocked === true;
    } catch {
      unlocked = false;
    }
    setBusy(false);
    track(unlocked ? "personal_recovery_passkey_unlocked" : "personal_recovery_passkey_failed");
    if (unlocked) onUnlocked();
    else setFailed(true);
  };

  return (
    <div className="stack">
      {passkeyOffered && (
        <Button busy={busy} onClick={() => void passkey()}>
          {busy ? t.passkeyWaiting : t.passkey}
        </Button>
      )}
      {failed && (
        <p className="field-error" role="alert">
          {t.passkeyFailed}
        </p>
      )}
      {/* A link: the unlock screen also stands outside the shell's router. */}
      <a className="link-button" href="/onboarding/personal/?recover=1">
        {t.recoveryCode}
      </a>
    </div>
  );
}
