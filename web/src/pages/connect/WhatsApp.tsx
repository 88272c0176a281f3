import { Unplug } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, TextField, useConfirm } from "../../components/ui";
import { commands, type WhatsAppStatus } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import {
  cardStage,
  chatsProgress,
  countdownText,
  liveQr,
  pairingCodeText,
  phoneForPairing,
  pollDelayMs,
  qrSecondsLeft,
  sendsProgress,
  whatsappCode,
} from "./whatsapp-model";
import { PersonalOnlyNotice, usePersonalPlace } from "./personal-only";
import { useScope } from "../../shell/scope";
import { PRIVATE_PLACEHOLDER_ID, type Scope } from "../../shell/scope-model";
import { whatsappTexts } from "./whatsapp-texts";
import { FailureText } from "../../components/FailureText";

type Texts = (typeof whatsappTexts)["en"];

function explain(t: Texts, error: string): string {
  const code = whatsappCode(error);
  return code ? t.codes(code) : t.unknownError;
}

/** The member's personal workspace WhatsApp connects in, or nothing before there is one. */
export function usePersonalScopeId(): string | null {
  const { scopes } = useScope();
  return scopes.find((s: Scope) => s.type === "personal" && s.provisioned && s.id !== PRIVATE_PLACEHOLDER_ID)?.id ?? null;
}

/** The WhatsApp card of the connection page, for the member's personal workspace. */
export function WhatsAppSection() {
  const t = useTexts(whatsappTexts);
  const place = usePersonalPlace();
  if (place.kind === "here") return <WhatsAppCard personalScopeId={place.id} />;
  // The link and its chats are the personal workspace's: another workspace does not show them.
  return (
    <Card title={t.title} className="whatsapp-card">
      <PersonalOnlyNotice what={t.title} place={place} />
    </Card>
  );
}

export function WhatsAppCard({ personalScopeId }: { personalScopeId: string | null }) {
  const t = useTexts(whatsappTexts);
  return (
    <Card title={t.title} className="whatsapp-card">
      <WhatsAppControls personalScopeId={personalScopeId} />
    </Card>
  );
}

/**
 * Connect, the QR code or pairing by phone, the link's state and Disconnect, polled while shown;
 * each answer also goes to `onStatus`, for a surface that shows more of it.
 */
export function WhatsAppControls({
  personalScopeId,
  onStatus,
}: {
  personalScopeId: string | null;
  onStatus?: (status: WhatsAppStatus) => void;
}) {
  const t = useTexts(whatsappTexts);
  const reported = useRef(onStatus);
  reported.current = onStatus;
  const [status, setStatus] = useState<WhatsAppStatus | null>(null);
  const [receivedAt, setReceivedAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const live = useRef(true);
  const confirm = useConfirm();

  const refresh = useCallback(async () => {
    try {
      const answer = await commands.whatsappStatus();
      if (!live.current) return;
      if (answer.status === "ok") {
        setStatus(answer.data);
        setReceivedAt(Date.now());
        reported.current?.(answer.data);
      }
    } catch {
      // The next poll asks again.
    } finally {
      if (live.current) setTick((n) => n + 1);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Polls while the card is open, quickly while a code is live or something starts.
  useEffect(() => {
    if (!inDesktopShell()) return;
    if (tick === 0) {
      void refresh();
      return;
    }
    const timer = window.setTimeout(() => void refresh(), pollDelayMs(status));
    return () => window.clearTimeout(timer);
    // Each answer schedules the next read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tick, refresh]);

  // The countdown moves every second between polls.
  const qr = status ? liveQr(status) : null;
  useEffect(() => {
    if (!qr) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [qr]);

  const connect = async () => {
    if (!personalScopeId) return;
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      const answer = await commands.whatsappConnect(personalScopeId);
      if (answer.status === "error") setError(explain(t, answer.error));
      await refresh();
    } catch (e) {
      setError(explain(t, errorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const disconnect = async () => {
    if (!(await confirm.ask({ title: t.disconnectConfirm, action: t.disconnect }))) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await commands.whatsappDisconnect();
      if (answer.status === "ok") setNotice(answer.data ? `${t.disconnected} ${t.linkedDevicesNote}` : t.disconnected);
      else setError(explain(t, answer.error));
      await refresh();
    } catch (e) {
      setError(explain(t, errorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const stage = status ? cardStage(status) : null;
  const chats = status ? chatsProgress(status) : null;
  const sends = status ? sendsProgress(status) : null;
  const secondsLeft = status && qr ? qrSecondsLeft(status, receivedAt, Math.max(now, receivedAt)) : null;

  return (
    <div className="stack" data-testid="whatsapp-card">
      <p className="muted">{t.body}</p>
      {notice && <p role="status">{notice}</p>}
      {error && (
        <p className="field-error" role="alert">
          <FailureText text={error} />
        </p>
      )}
      {stage === "off" &&
        (personalScopeId ? (
          <div>
            <Button kind="primary" busy={busy} onClick={() => void connect()}>
              {t.connect}
            </Button>
          </div>
        ) : (
          <p className="muted">{t.personalOnly}</p>
        ))}
      {status && stage !== "off" && (
        <>
          <ul className="plain-list">
            <li data-testid="whatsapp-bridge">{t.bridge(status.bridge.kind)}</li>
            <li data-testid="whatsapp-tools">{t.tools(status.tools.kind)}</li>
            {status.bridge.kind === "failed" && <li className="field-error">{t.codes(whatsappCode(status.bridge.reason ?? "") ?? "")}</li>}
          </ul>
          {stage === "failed" && personalScopeId && (
            <div>
              <Button busy={busy} onClick={() => void connect()}>
                {t.connect}
              </Button>
            </div>
          )}
          {stage === "scan" && (
            <div className="stack">
              <p>{t.scan}</p>
              {qr ? (
                <>
                  <img
                    className="whatsapp-qr"
                    alt={t.qrAlt}
                    width={232}
                    height={232}
                    src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(qr)}`}
                  />
                  {secondsLeft !== null && <p data-testid="whatsapp-qr-countdown">{t.qrExpires(countdownText(secondsLeft))}</p>}
                </>
              ) : (
                <p className="muted">{t.qrWaiting}</p>
              )}
              <PairByPhone t={t} />
            </div>
          )}
          {stage === "waiting" && status.link && <p>{t.waiting(status.link)}</p>}
          {stage === "linked" && (
            <div className="stack">
              <p data-testid="whatsapp-linked">{t.linked}</p>
              <p className="muted">{status.connected ? t.socketUp : t.socketDown(status.down_seconds ?? 0)}</p>
              {chats && <p data-testid="whatsapp-chats">{t.chats(chats.count, chats.goal)}</p>}
              {sends && <p data-testid="whatsapp-sends">{t.sends(sends.sent, sends.limit)}</p>}
            </div>
          )}
          <div>
            <Button icon={<Unplug size={16} aria-hidden="true" />} kind="danger" disabled={busy} onClick={() => void disconnect()}>
              {t.disconnect}
            </Button>
          </div>
        </>
      )}
      {confirm.dialog}
    </div>
  );
}

function PairByPhone({ t }: { t: Texts }) {
  const [phone, setPhone] = useState("");
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const number = phoneForPairing(phone);
    if (!number) {
      setError(t.phoneInvalid);
      return;
    }
    setBusy(true);
    setError(null);
    setCode(null);
    try {
      const answer = await commands.whatsappPairPhone(number);
      if (answer.status === "ok") setCode(pairingCodeText(answer.data));
      else setError(explain(t, answer.error));
    } catch (err) {
      setError(explain(t, errorText(err)));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="stack" onSubmit={(e) => void submit(e)} aria-label={t.byPhone}>
      <h3>{t.byPhone}</h3>
      <TextField
        id="whatsapp-phone"
        label={t.phoneLabel}
        inputMode="tel"
        autoComplete="tel"
        value={phone}
        error={error ?? undefined}
        onChange={(e) => setPhone(e.target.value)}
      />
      <div>
        <Button type="submit" busy={busy}>
          {t.getCode}
        </Button>
      </div>
      {code && (
        <p>
          {t.codeShown} <strong data-testid="whatsapp-pairing-code">{code}</strong>
        </p>
      )}
    </form>
  );
}
