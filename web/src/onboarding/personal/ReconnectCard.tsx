import { RotateCw } from "lucide-react";
import { Button } from "../../components/ui/Button";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { privateWorkspaceName } from "../../shell/scope-model";
import type { PersonalReconnectHint } from "../../generated/commands";
import { reconnectNeedsRecovery, useReconnect, type ReconnectFailure } from "./reconnect";
import { reconnectTexts } from "./reconnect-texts";

/** Offers to reconnect the personal brain the back end names, and says how it went. */
export function ReconnectCard({
  hint,
  onReconnected,
  onRecover,
  onGone,
}: {
  hint: PersonalReconnectHint;
  onReconnected: (tenantId: string) => void;
  onRecover: () => void;
  /** The brain no longer needs reconnecting: the card can go. */
  onGone: () => void;
}) {
  const t = useTexts(reconnectTexts);
  const { language } = useLocale();
  const name = privateWorkspaceName(hint.label, hint.tenant_id, language);
  const c = useTexts(common);
  const { state, begin, reset } = useReconnect(hint, onReconnected);

  const failureText = (failure: ReconnectFailure) =>
    ({
      "nothing-to-reconnect": t.nothingToReconnect,
      "key-missing": t.keyMissing,
      "no-longer-active-key": t.keyMissing,
      "other-account": t.otherAccount,
      "no-longer-active": t.noLongerActive,
      browser: t.browserDidNotOpen,
      begin: t.beginFailed,
      timeout: t.timeout,
      other: t.failed,
    })[failure];

  const busy = state.step === "starting" || state.step === "waiting";
  return (
    <section className="card stack" aria-labelledby="personal-reconnect-title">
      <h2 id="personal-reconnect-title">{t.title(name)}</h2>
      {state.step === "done" ? (
        <p role="status">{t.reconnected(name)}</p>
      ) : (
        <>
          <p>{t.body}</p>
          {state.step !== "failed" && (
            <Button kind="primary" busy={busy} disabled={busy} onClick={() => void begin()}>
              {state.step === "starting" ? t.opening : t.reconnect}
            </Button>
          )}
          {state.step === "waiting" && (
            <div className="stack" role="status">
              <p>{t.waiting}</p>
              <Button kind="ghost" onClick={reset}>
                {c.cancel}
              </Button>
            </div>
          )}
          {state.step === "failed" && (
            <div className="stack" role="alert">
              <p>{failureText(state.failure)}</p>
              {reconnectNeedsRecovery(state.failure) ? (
                <Button kind="primary" onClick={onRecover}>
                  {t.recover}
                </Button>
              ) : state.failure === "nothing-to-reconnect" ? (
                <Button kind="primary" onClick={onGone}>
                  {c.continue}
                </Button>
              ) : (
                <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="primary" onClick={reset}>
                  {c.tryAgain}
                </Button>
              )}
            </div>
          )}
        </>
      )}
    </section>
  );
}
