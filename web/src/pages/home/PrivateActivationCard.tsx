import { useEffect, useState } from "react";
import { Button, Card, TextField } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { StorageKeys, readStored, writeStored } from "../../lib/storage";
import { nudgeTexts } from "./nudge-texts";

export const MIN_PASSWORD = 16;
const isTrue = (v: unknown): v is boolean => v === true;

/**
 * Home of the "Private" workspace before it exists: turns the member's private workspace on from
 * a company workspace with a password of their own, then opens it. `onEnabled` switches to the new
 * workspace and unlocks it in this window, since the member has just chosen its password.
 */
export function PrivateActivationCard({
  placeholderId,
  companyId,
  onEnabled,
}: {
  placeholderId: string;
  companyId: string | null;
  onEnabled: (personalScopeId: string) => Promise<boolean>;
}) {
  const t = useTexts(nudgeTexts);
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (readStored(StorageKeys.privateActivationShown(placeholderId), false, isTrue)) return;
    writeStored(StorageKeys.privateActivationShown(placeholderId), true);
    track("private_activation_shown");
  }, [placeholderId]);

  const trimmed = password.trim();
  const tooShort = trimmed.length > 0 && trimmed.length < MIN_PASSWORD;
  const mismatch = repeat.length > 0 && repeat.trim() !== trimmed;
  const ready = trimmed.length >= MIN_PASSWORD && repeat.trim() === trimmed && companyId !== null && !busy;

  const turnOn = async () => {
    if (!ready || !companyId) return;
    setBusy(true);
    setFailed(false);
    track("private_activation_started");
    const answer = await commands.tenantPersonalEnable(companyId, trimmed);
    const opened = answer.status === "ok" && (await onEnabled(answer.data.personal_scope_id).catch(() => false));
    setBusy(false);
    if (opened) {
      writeStored(StorageKeys.privateActivationConverted(placeholderId), true);
      track("private_activation_converted");
      return;
    }
    track("private_activation_failed");
    setFailed(true);
  };

  return (
    <Card title={t.activationTitle} className="nudge">
      <form
        className="stack"
        data-testid="private-activation"
        onSubmit={(e) => {
          e.preventDefault();
          void turnOn();
        }}
      >
        <p>{t.activationBody}</p>
        {companyId === null ? (
          <p className="muted">{t.activationNoCompany}</p>
        ) : (
          <>
            <TextField
              id="private-activation-password"
              type="password"
              autoComplete="new-password"
              label={t.activationPassword}
              value={password}
              error={tooShort ? t.activationTooShort : undefined}
              onChange={(e) => {
                setPassword(e.target.value);
                setFailed(false);
              }}
            />
            <TextField
              id="private-activation-repeat"
              type="password"
              autoComplete="new-password"
              label={t.activationRepeat}
              value={repeat}
              error={mismatch ? t.activationMismatch : undefined}
              onChange={(e) => {
                setRepeat(e.target.value);
                setFailed(false);
              }}
            />
            <div className="row">
              <Button kind="primary" type="submit" busy={busy} disabled={!ready}>
                {busy ? t.activationTurningOn : t.activationTurnOn}
              </Button>
            </div>
          </>
        )}
        <a href="/onboarding/personal/">{t.activationAccount}</a>
        {failed && <p role="alert">{t.activationFailed}</p>}
      </form>
    </Card>
  );
}
