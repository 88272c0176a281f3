import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { call, errorText, fireAndForget } from "../../lib/ipc";
import { machineAccountTruthChanged } from "../../lib/machine-accounts";
import { links } from "../../lib/settings";
import { openInBrowser } from "../browser";
import type { ClaudeCliStatus } from "../router-model";
import { CLAUDE_LOGIN_LIMIT_MS, CLAUDE_POLL_MS } from "./model";
import { useMounted } from "./shared";
import { personalTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

interface LoginBegin {
  login_id: string;
  authorize_url: string;
  config_dir: string;
}

type LoginFlow =
  | { status: "pending" }
  | { status: "retryable"; code: string; retry_after_ms?: number }
  | { status: "linked" }
  | { status: "linked_needs_attention"; code: string; message: string }
  | { status: "failed"; code: string; message: string }
  | { status: "cleanup_required"; code: string; message: string };

type Claude =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "waiting"; loginId: string; since: number }
  | { step: "cleanup"; loginId: string; message: string }
  | { step: "failed"; text: string };

const PROVIDERS = [
  { id: "anthropic", label: "Anthropic" },
  { id: "openai", label: "OpenAI" },
  { id: "google", label: "Google Gemini" },
];

/** "Give your brain a mind": link Claude, or add an API key, or leave it for later. */
export function AiStep({
  scopeId,
  reading,
  claudeInstalled,
  onDone,
}: {
  scopeId: string | null;
  reading: { source: string; pieces: number } | null;
  claudeInstalled: boolean;
  onDone: (connected: boolean) => void;
}) {
  const t = useTexts(personalTexts);
  const mounted = useMounted();
  const tenantId = scopeId ?? "";
  const [claude, setClaude] = useState<Claude>({ step: "idle" });
  const [code, setCode] = useState("");
  const [codeError, setCodeError] = useState<string | null>(null);
  const [provider, setProvider] = useState(PROVIDERS[0].id);
  const [key, setKey] = useState("");
  const [keyState, setKeyState] = useState<"idle" | "saving" | "refused">("idle");
  const finished = useRef(false);

  const finish = (connected: boolean) => {
    if (finished.current) return;
    finished.current = true;
    onDone(connected);
  };

  const handleFlow = (flow: LoginFlow, loginId: string): boolean => {
    switch (flow.status) {
      case "linked":
        track("personal_onboarding_claude_linked");
        machineAccountTruthChanged();
        finish(true);
        return true;
      case "failed":
      case "linked_needs_attention":
        setClaude({ step: "failed", text: t.claudeFailed(flow.message) });
        return true;
      case "cleanup_required":
        setClaude({ step: "cleanup", loginId, message: flow.message });
        return true;
      default:
        return false;
    }
  };

  const connectClaude = async () => {
    if (!claudeInstalled) {
      const status = await call<ClaudeCliStatus>("refresh_cli_status").catch(() => null);
      if (status?.status === "ok" && status.data.installed) return void (await startLogin());
      await openInBrowser(status?.status === "ok" && status.data.install_url ? status.data.install_url : links.claudeCodeInstall);
      if (mounted.current) setClaude({ step: "failed", text: t.claudeMissing });
      return;
    }
    await startLogin();
  };

  const startLogin = async () => {
    setClaude({ step: "starting" });
    const begun = await call<LoginBegin>("claude_accounts_login_begin", { tenantId, label: "Onboarding" }).catch((e) => ({
      status: "error" as const,
      error: errorText(e),
    }));
    if (!mounted.current) return;
    if (begun.status === "error") {
      setClaude({ step: "failed", text: t.claudeFailed(begun.error) });
      return;
    }
    const loginId = begun.data.login_id;
    if (begun.data.authorize_url && !(await openInBrowser(begun.data.authorize_url))) {
      fireAndForget(() => call("claude_accounts_login_cancel", { tenantId, loginId }));
      if (mounted.current) setClaude({ step: "failed", text: t.claudeBrowser });
      return;
    }
    if (mounted.current) setClaude({ step: "waiting", loginId, since: Date.now() });
  };

  useEffect(() => {
    if (claude.step !== "waiting") return;
    const { loginId, since } = claude;
    let live = true;
    let timer: ReturnType<typeof setTimeout>;
    const poll = async () => {
      if (!live) return;
      if (Date.now() - since > CLAUDE_LOGIN_LIMIT_MS) {
        fireAndForget(() => call("claude_accounts_login_cancel", { tenantId, loginId }));
        setClaude({ step: "failed", text: t.claudeTimeout });
        return;
      }
      const answer = await call<LoginFlow>("claude_accounts_login_poll", { tenantId, loginId }).catch(() => null);
      if (!live) return;
      let delay = CLAUDE_POLL_MS;
      if (answer?.status === "ok") {
        if (handleFlow(answer.data, loginId)) return;
        if (answer.data.status === "retryable" && answer.data.retry_after_ms) delay = answer.data.retry_after_ms;
      }
      timer = setTimeout(() => void poll(), delay);
    };
    timer = setTimeout(() => void poll(), CLAUDE_POLL_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // One poll loop per login.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [claude]);

  const submitCode = async (e: FormEvent) => {
    e.preventDefault();
    if (claude.step !== "waiting" || !code.trim()) return;
    setCodeError(null);
    const answer = await call<LoginFlow>("claude_accounts_login_complete", { tenantId, loginId: claude.loginId, code: code.trim() }).catch(
      () => null,
    );
    if (!mounted.current) return;
    if (!answer || answer.status === "error" || (answer.data.status === "failed" && answer.data.code === "manual_completion_rejected")) {
      setCodeError(t.codeRefused);
      return;
    }
    handleFlow(answer.data, claude.loginId);
  };

  const stopWaiting = () => {
    if (claude.step !== "waiting" && claude.step !== "cleanup") return;
    const loginId = claude.loginId;
    fireAndForget(() => call("claude_accounts_login_cancel", { tenantId, loginId }));
    setClaude({ step: "failed", text: t.claudeCancelled });
  };

  const saveKey = async (e: FormEvent) => {
    e.preventDefault();
    if (!key.trim()) return;
    setKeyState("saving");
    const answer = await call("byok_add_account", { tenantId, payload: { provider, label: "Onboarding", api_key: key.trim() } }).catch(
      () => null,
    );
    if (!mounted.current) return;
    if (answer?.status === "ok") {
      setKey("");
      track("personal_onboarding_api_key_added", { provider });
      finish(true);
    } else {
      setKeyState("refused");
    }
  };

  return (
    <div className="stack">
      <h1>{reading ? t.aiTitleReading : t.aiTitle}</h1>
      {reading && <p className="muted">{t.readingStatus(reading.source, reading.pieces)}</p>}
      <section className="card stack">
        <Button kind="primary" busy={claude.step === "starting"} disabled={claude.step === "waiting"} onClick={() => void connectClaude()}>
          {claudeInstalled ? t.connectClaude : t.installClaude}
        </Button>
        {claude.step === "waiting" && (
          <form className="stack" onSubmit={(e) => void submitCode(e)} role="status">
            <p>{t.claudeWaiting}</p>
            <label htmlFor="claude-code">{t.pasteCode}</label>
            <input id="claude-code" value={code} onChange={(e) => setCode(e.target.value)} autoComplete="off" />
            {codeError && <p className="field-error"><FailureText text={codeError} /></p>}
            <div className="row">
              <Button type="submit" disabled={!code.trim()}>
                {t.submitCode}
              </Button>
              <Button kind="ghost" onClick={stopWaiting}>
                {t.stopWaiting}
              </Button>
            </div>
          </form>
        )}
        {claude.step === "cleanup" && (
          <div role="alert" className="stack">
            <p>{claude.message}</p>
            <Button onClick={stopWaiting}>{t.stopWaiting}</Button>
          </div>
        )}
        {claude.step === "failed" && <p role="alert"><FailureText text={claude.text} /></p>}
      </section>
      <form className="card stack" onSubmit={(e) => void saveKey(e)}>
        <h2 className="card-title">{t.useApiKey}</h2>
        <label htmlFor="byok-provider">{t.provider}</label>
        <select id="byok-provider" value={provider} onChange={(e) => setProvider(e.target.value)}>
          {PROVIDERS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <label htmlFor="byok-key">{t.apiKey}</label>
        <input id="byok-key" type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} />
        {keyState === "refused" && <p className="field-error" role="alert">{t.keyRefused}</p>}
        <Button type="submit" busy={keyState === "saving"} disabled={!key.trim()}>
          {t.saveKey}
        </Button>
      </form>
      <Button kind="ghost" onClick={() => finish(false)}>
        {t.notNow}
      </Button>
    </div>
  );
}
