import { useEffect, useState, type FormEvent } from "react";
import { Button } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import type { SignInBeginResponse } from "../../lib/backend";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { call } from "../../lib/ipc";
import { useRouter } from "../../routing/router";
import { openInBrowser } from "../browser";
import { BROWSER_WAIT_MS, recoveryFailure, type RecoveryFailure } from "./model";
import { useMounted } from "./shared";
import { personalTexts } from "./texts";

type State =
  | { step: "idle" }
  | { step: "waiting"; since: number }
  | { step: "failed"; kind: RecoveryFailure | "timeout" | "begin" };

/** Recovers a personal brain on this device with the one-time recovery code. */
export function RecoveryScreen({
  automatic,
  onSetUpInstead,
  onUsePassphrase,
}: {
  automatic: boolean;
  onSetUpInstead: () => void;
  onUsePassphrase: () => void;
}) {
  const t = useTexts(personalTexts);
  const c = useTexts(common);
  const { navigate } = useRouter();
  const mounted = useMounted();
  const [code, setCode] = useState("");
  const [empty, setEmpty] = useState(false);
  const [state, setState] = useState<State>({ step: "idle" });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!code.trim()) {
      setEmpty(true);
      return;
    }
    track("personal_recovery_started");
    const begun = await call<SignInBeginResponse>("personal_recover_begin", { recoveryCode: code.trim() }).catch(() => null);
    if (!mounted.current) return;
    if (!begun || begun.status === "error" || !(await openInBrowser(begun.data.authorize_url))) {
      if (mounted.current) setState({ step: "failed", kind: "begin" });
      return;
    }
    if (mounted.current) setState({ step: "waiting", since: Date.now() });
  };

  useBackendEvent(
    BackendEvents.personalRecovered,
    () => {
      track("personal_recovery_succeeded");
      navigate("/", { replace: true });
    },
    state.step === "waiting",
  );
  useBackendEvent(
    BackendEvents.personalRecoveryFailed,
    (payload) => {
      const kind = recoveryFailure(payload);
      track("personal_recovery_failed", { code: kind });
      setState({ step: "failed", kind });
    },
    state.step === "waiting",
  );

  useEffect(() => {
    if (state.step !== "waiting") return;
    const timer = setTimeout(() => setState({ step: "failed", kind: "timeout" }), BROWSER_WAIT_MS);
    return () => clearTimeout(timer);
  }, [state]);

  const failureText = (kind: RecoveryFailure | "timeout" | "begin") =>
    ({
      code_mismatch: t.recoverCodeMismatch,
      token_invalid: t.recoverTokenInvalid,
      owner_mismatch: t.recoverOwnerMismatch,
      not_configured: t.recoverNotConfigured,
      not_found: t.recoverNotFound,
      update_required: t.recoverUpdateRequired,
      corrupted: t.recoverCorrupted,
      unknown: t.recoverOther,
      timeout: t.browserTimeout,
      begin: t.beginFailed,
    })[kind];

  return (
    <form className="stack" onSubmit={(e) => void submit(e)}>
      <h1>{t.recoverTitle}</h1>
      <p>{t.recoverBody}</p>
      <label htmlFor="recovery-code">{t.recoveryCode}</label>
      <input
        id="recovery-code"
        autoComplete="off"
        value={code}
        onChange={(e) => {
          setCode(e.target.value);
          setEmpty(false);
        }}
      />
      {empty && <p className="field-error" role="alert">{t.recoveryEmpty}</p>}
      <Button kind="primary" type="submit" busy={state.step === "waiting"}>
        {state.step === "waiting" ? t.waitingBrowser : t.recover}
      </Button>
      {state.step === "failed" && (
        <div className="stack" role="alert">
          <p>{failureText(state.kind)}</p>
          {(state.kind === "not_configured" || state.kind === "not_found") && (
            <Button onClick={onUsePassphrase}>{t.usePassphrase}</Button>
          )}
          <Button onClick={() => setState({ step: "idle" })}>{c.tryAgain}</Button>
        </div>
      )}
      {automatic && (
        <button type="button" className="link-button" onClick={onSetUpInstead}>
          {t.noCode}
        </button>
      )}
    </form>
  );
}
