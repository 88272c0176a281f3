import { useEffect, useState } from "react";
import { Button, Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { StorageKeys, readStored, writeStored } from "../../lib/storage";
import { useLoad } from "../../lib/use-load";
import { nudgeTexts } from "./nudge-texts";

const isTrue = (v: unknown): v is boolean => v === true;

/** The personal sign-in of the front door, which stores this brain's own session. */
export const PERSONAL_SIGN_IN = "/onboarding/sign-in/?personal=1";

/**
 * The one-time nudge to sign in to the personal brain again while its bearer is about to end
 * and nothing on this computer can renew it. Shown once per workspace: it is marked as shown when
 * it appears and stays until the member answers it or leaves the page.
 */
export function ReconnectNudge({ scopeId }: { scopeId: string }) {
  const t = useTexts(nudgeTexts);
  const [shownBefore] = useState(() => readStored(StorageKeys.personalReconnectNudgeShown(scopeId), false, isTrue));
  const [answered, setAnswered] = useState(false);
  const hint = useLoad(() => commands.personalReconnectNudgeHint(scopeId), [scopeId], !shownBefore);
  const show = !shownBefore && !answered && hint.state === "ok" && hint.data === true;

  useEffect(() => {
    if (!show) return;
    writeStored(StorageKeys.personalReconnectNudgeShown(scopeId), true);
    track("personal_reconnect_nudge_shown");
  }, [show, scopeId]);

  if (!show) return null;
  return (
    <Card title={t.reconnectTitle} className="nudge">
      <div className="stack" data-testid="reconnect-nudge">
        <p>{t.reconnectBody}</p>
        <div className="row">
          <a className="btn btn-primary" href={PERSONAL_SIGN_IN} onClick={() => track("personal_reconnect_nudge_accepted")}>
            {t.reconnectAction}
          </a>
          <Button
            kind="ghost"
            onClick={() => {
              track("personal_reconnect_nudge_dismissed");
              setAnswered(true);
            }}
          >
            {t.notNow}
          </Button>
        </div>
      </div>
    </Card>
  );
}
