import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { call, errorText, fireAndForget } from "../../lib/ipc";
import type { SignInBeginResponse } from "../../lib/backend";
import { useRouter } from "../../routing/router";
import { openInBrowser } from "../browser";
import { failurePayloadText } from "../sign-in-failure";
import { accountFailureRetryable, BROWSER_WAIT_MS, classifyAccountFailure, PASSPHRASE_MIN, passphraseLongEnough } from "./model";
import { stringField, useMounted } from "./shared";
import { personalTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

export interface Provisioned {
  tenantId: string;
  mode: "account" | "credential";
  recoveryCode: string | null;
  disclosure: string | null;
}

type Wait =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "waiting"; state: string | null; since: number }
  | { step: "failed"; text: string; retry: boolean };

/** Creates or opens the personal workspace: with a personal account, or with the saved passphrase. */
export function AccountScreen({
  workEmail,
  inOrganisation,
  onProvisioned,
  onRecover,
  initialPath = "email",
}: {
  initialPath?: "email" | "passphrase";
  workEmail: string | null;
  inOrganisation: boolean;
  onProvisioned: (p: Provisioned) => void;
  onRecover: () => void;
}) {
  const t = useTexts(personalTexts);
  const c = useTexts(common);
  const { navigate } = useRouter();
  const mounted = useMounted();
  const [path, setPath] = useState<"email" | "passphrase">(initialPath);
  const [email, setEmail] = useState("");
  const [passphrase, setPassphrase] = useState("");
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [wait, setWait] = useState<Wait>({ step: "idle" });
  const pendingState = useRef<string | null>(null);

  const failText = (reason: string) => {
    const kind = classifyAccountFailure(reason);
    const text = {
      work_email: t.accountWorkEmail,
      email_mismatch: t.accountEmailMismatch,
      email_unverified: t.accountEmailUnverified,
      email_required: t.accountEmailRequired,
      tenant_mismatch: t.accountTenantMismatch,
      membership_removed: t.accountMembershipRemoved,
      expired: t.accountExpired,
      unavailable: t.accountUnavailable,
      replaced: t.accountReplaced,
      other: t.accountOther(reason),
    }[kind];
    return { text, retry: accountFailureRetryable(kind) };
  };

  const beginEmail = async (e: FormEvent) => {
    e.preventDefault();
    const address = email.trim();
    if (!address) return;
    if (workEmail && address.toLowerCase() === workEmail.trim().toLowerCase()) {
      setFieldError(t.sameAsWork);
      return;
    }
    // A newer attempt replaces the older one, whose pending sign-in is cancelled.
    const older = pendingState.current;
    if (older) fireAndForget(() => call("personal_account_sign_in_cancel", { state: older }));
    pendingState.current = null;
    setWait({ step: "starting" });
    track("personal_onboarding_account_sign_in_started");
    const begun = await call<SignInBeginResponse>("personal_account_sign_in_begin", { personalEmail: address }).catch((err) => ({
      status: "error" as const,
      error: errorText(err),
    }));
    if (!mounted.current) return;
    if (begun.status === "error") {
      setWait({ step: "failed", ...failText(begun.error) });
      return;
    }
    pendingState.current = begun.data.state;
    if (!(await openInBrowser(begun.data.authorize_url))) {
      fireAndForget(() => call("personal_account_sign_in_cancel", { state: begun.data.state }));
      if (mounted.current) setWait({ step: "failed", text: t.beginFailed, retry: true });
      return;
    }
    if (mounted.current) setWait({ step: "waiting", state: begun.data.state, since: Date.now() });
  };

  const beginPassphrase = async (e: FormEvent) => {
    e.preventDefault();
    if (!passphraseLongEnough(passphrase)) {
      setFieldError(t.passphraseTooShort(PASSPHRASE_MIN));
      return;
    }
    setWait({ step: "starting" });
    track("personal_onboarding_passphrase_sign_in_started");
    const begun = await call<SignInBeginResponse>("personal_sign_in_begin", { passphrase }).catch(() => null);
    if (!mounted.current) return;
    if (!begun || begun.status === "error" || !(await openInBrowser(begun.data.authorize_url))) {
      if (mounted.current) setWait({ step: "failed", text: t.beginFailed, retry: true });
      return;
    }
    if (mounted.current) setWait({ step: "waiting", state: null, since: Date.now() });
  };

  const waiting = wait.step === "waiting";
  const matches = (payload: unknown) => {
    const state = stringField(payload, "state");
    return wait.step === "waiting" && (state === null || wait.state === null || state === wait.state);
  };

  useBackendEvent(
    BackendEvents.personalAccountProvisioned,
    (payload) => {
      const tenantId = stringField(payload, "tenant_id");
      if (!matches(payload) || !tenantId) return;
      pendingState.current = null;
      track("personal_onboarding_account_provisioned");
      onProvisioned({ tenantId, mode: "account", recoveryCode: null, disclosure: null });
    },
    waiting && path === "email",
  );
  useBackendEvent(
    BackendEvents.personalAccountProvisionFailed,
    (payload) => {
      if (!matches(payload)) return;
      pendingState.current = null;
      track("personal_onboarding_account_provision_failed");
      setWait({ step: "failed", ...failText(stringField(payload, "reason") ?? failurePayloadText(payload)) });
    },
    waiting && path === "email",
  );
  useBackendEvent(
    BackendEvents.personalProvisioned,
    (payload) => {
      const tenantId = stringField(payload, "tenant_id");
      if (!tenantId) return;
      track("personal_onboarding_passphrase_provisioned");
      onProvisioned({
        tenantId,
        mode: "credential",
        recoveryCode: stringField(payload, "personal_recovery_code"),
        disclosure: stringField(payload, "personal_recovery_disclosure"),
      });
    },
    waiting && path === "passphrase",
  );
  useBackendEvent(
    BackendEvents.personalProvisionFailed,
    (payload) => setWait({ step: "failed", text: failurePayloadText(payload), retry: true }),
    waiting && path === "passphrase",
  );

  useEffect(() => {
    if (wait.step !== "waiting") return;
    const left = BROWSER_WAIT_MS - (Date.now() - wait.since);
    const timer = setTimeout(() => setWait({ step: "failed", text: t.browserTimeout, retry: true }), Math.max(0, left));
    return () => clearTimeout(timer);
  }, [wait, t.browserTimeout]);

  const title = path === "passphrase" ? t.accountTitlePassphrase : inOrganisation ? t.accountTitleOrg : t.accountTitle;

  return (
    <div className="stack">
      <h1>{title}</h1>
      {path === "email" ? (
        <form className="stack" onSubmit={(e) => void beginEmail(e)}>
          <label htmlFor="personal-email">{t.personalEmail}</label>
          <input
            id="personal-email"
            type="email"
            autoComplete="email"
            value={email}
            onChange={(e) => {
              setEmail(e.target.value);
              setFieldError(null);
            }}
          />
          <p className="field-hint">{t.personalEmailHint}</p>
          {fieldError && <p className="field-error" role="alert"><FailureText text={fieldError} /></p>}
          <Button kind="primary" type="submit" busy={wait.step === "starting" || waiting} disabled={!email.trim()}>
            {waiting ? t.waitingBrowser : t.continueEmail}
          </Button>
          {waiting && <p role="status">{t.waitingAccount}</p>}
        </form>
      ) : (
        <form className="stack" onSubmit={(e) => void beginPassphrase(e)}>
          <p>{t.passphrasePath}</p>
          <label htmlFor="personal-passphrase">{t.passphrase}</label>
          <input
            id="personal-passphrase"
            type="password"
            value={passphrase}
            onChange={(e) => {
              setPassphrase(e.target.value);
              setFieldError(null);
            }}
          />
          {fieldError && <p className="field-error" role="alert"><FailureText text={fieldError} /></p>}
          <Button kind="primary" type="submit" busy={wait.step === "starting" || waiting}>
            {waiting ? t.waitingBrowser : t.continuePassphrase}
          </Button>
        </form>
      )}
      {wait.step === "failed" && (
        <div className="stack" role="alert">
          <p>{wait.text}</p>
          {wait.retry && <Button onClick={() => setWait({ step: "idle" })}>{c.tryAgain}</Button>}
        </div>
      )}
      <div className="stack onboarding-links">
        <button type="button" className="link-button" onClick={() => navigate("/onboarding/sign-in/")}>
          {t.haveWorkspace}
        </button>
        <button type="button" className="link-button" onClick={onRecover}>
          {t.lostAccess}
        </button>
        <button
          type="button"
          className="link-button"
          onClick={() => {
            setPath(path === "email" ? "passphrase" : "email");
            setFieldError(null);
            setWait({ step: "idle" });
          }}
        >
          {path === "email" ? t.passphrasePath : t.useEmailInstead}
        </button>
      </div>
    </div>
  );
}
