import { useEffect, useState } from "react";
import { Button, Card } from "../../components/ui";
import { commands, type TenantFactSummary } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { StorageKeys, readStored, writeStored } from "../../lib/storage";
import { useLoad } from "../../lib/use-load";
import { nudgeTexts } from "./nudge-texts";

/** Which wording the workspace's recovery facts call for; null when there is nothing to ask. */
export function recoveryNeed(facts: TenantFactSummary): "none" | "unconfirmed" | null {
  if (facts.has_personal_recovery === false) return "none";
  if (facts.has_personal_recovery === true && facts.personal_key_backup_confirmed === false) return "unconfirmed";
  return null;
}

const isTrue = (v: unknown): v is boolean => v === true;

/**
 * Asks the owner of a private workspace to back up its recovery key until it is set up and its
 * backup confirmed; "Later" puts it away for this workspace.
 */
export function RecoveryKeyNudge({ scopeId }: { scopeId: string }) {
  const t = useTexts(nudgeTexts);
  const [snoozed, setSnoozed] = useState(() => readStored(StorageKeys.personalFirstRunRecoverySnoozed(scopeId), false, isTrue));
  const facts = useLoad(() => commands.tenantFactSummary(scopeId), [scopeId], !snoozed);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const need = facts.state === "ok" ? recoveryNeed(facts.data) : null;

  useEffect(() => {
    if (need && !snoozed) track("personal_recovery_nudge_shown", { need });
  }, [need, snoozed]);

  if (snoozed) return null;
  if (confirmed)
    return (
      <p className="muted" role="status">
        {t.recoveryDone}
      </p>
    );
  // A nudge is no page of its own: an unreadable answer shows nothing rather than a failure.
  if (!need) return null;

  const confirm = async () => {
    setBusy(true);
    setFailed(false);
    const answer = await commands.personalConfirmKeyBackup(scopeId);
    setBusy(false);
    if (answer.status === "ok" && answer.data.personal_key_backup_confirmed) {
      track("personal_recovery_backup_confirmed");
      setConfirmed(true);
    } else setFailed(true);
  };
  const later = () => {
    writeStored(StorageKeys.personalFirstRunRecoverySnoozed(scopeId), true);
    track("personal_recovery_nudge_snoozed");
    setSnoozed(true);
  };

  return (
    <Card title={t.recoveryTitle} className="nudge">
      <div className="stack" data-testid="recovery-nudge" data-need={need}>
        <p>{need === "none" ? t.recoveryNone : t.recoveryUnconfirmed}</p>
        <div className="row">
          {need === "unconfirmed" && (
            <Button kind="primary" busy={busy} onClick={() => void confirm()}>
              {t.recoverySaved}
            </Button>
          )}
          <a className={need === "none" ? "btn btn-primary" : "btn btn-secondary"} href="/settings/#settings-recovery">
            {need === "none" ? t.recoverySetUp : t.recoveryNewKey}
          </a>
          <Button kind="ghost" onClick={later}>
            {t.later}
          </Button>
        </div>
        {failed && <p role="alert">{t.recoveryConfirmFailed}</p>}
      </div>
    </Card>
  );
}
