import { useState } from "react";
import { Button, Card } from "../../../components/ui";
import { commands, type AuditPosture } from "../../../generated/commands";
import { useTexts } from "../../../i18n/locale";
import { useFormatDateTime } from "../../../lib/format";
import type { Result } from "../../../lib/ipc";
import { useLoad } from "../../../lib/use-load";
import { settled } from "../../../lib/settled";
import { LoadView } from "../../parts";
import { auditFailure } from "./audit-sentences";
import { auditTexts } from "./audit-texts";
import { FailureText } from "../../../components/FailureText";

type Reads = "default" | "on" | "off";
const readsOf = (p: AuditPosture): Reads => (p.audit_get_requests === null ? "default" : p.audit_get_requests ? "on" : "off");
const overrideOf = (r: Reads): boolean | null => (r === "default" ? null : r === "on");
const DURATIONS = [3600, 14400, 86400, 259200, 604800];
const REASON_LIMIT = 500;

function PostureView({ tenantId, initial }: { tenantId: string; initial: AuditPosture }) {
  const t = useTexts(auditTexts);
  const when = useFormatDateTime();
  const [posture, setPosture] = useState(initial);
  const [busy, setBusy] = useState<"reads" | "pause" | "resume" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [duration, setDuration] = useState(3600);
  const [reason, setReason] = useState("");

  // Every write answers the posture as the runtime reads it afterwards: that is what the page shows.
  const write = async (what: "reads" | "pause" | "resume", run: () => Promise<Result<AuditPosture, string>>) => {
    if (busy) return;
    setBusy(what);
    setError(null);
    const answer = await settled(run);
    setBusy(null);
    if (answer.status === "ok") {
      setPosture(answer.data);
      if (what === "pause") setReason("");
    } else setError(auditFailure(answer.error, t));
  };

  const pause = () => {
    const trimmed = reason.trim();
    if (trimmed === "") return setError(t.reasonMissing);
    if ([...trimmed].length > REASON_LIMIT) return setError(t.reasonTooLong);
    void write("pause", () => commands.auditPause(tenantId, duration, trimmed));
  };

  return (
    <div className="stack">
      <label>
        {t.readsLabel}
        <select
          value={readsOf(posture)}
          disabled={busy !== null}
          onChange={(e) => void write("reads", () => commands.auditConfigSet(tenantId, overrideOf(e.target.value as Reads)))}
        >
          <option value="default">{t.readsDefault}</option>
          <option value="on">{t.readsOn}</option>
          <option value="off">{t.readsOff}</option>
        </select>
      </label>
      <p role="status" data-testid="audit-reads">
        {busy === "reads" ? t.readsSaving : posture.audit_get_requests_effective ? t.readsNowOn : t.readsNowOff}
      </p>
      <p className="muted">{t.policyPlain}</p>
      <details className="muted">
        <summary>{t.advanced}</summary>
        <p>{t.policyVersion(posture.audit_redaction_policy_version)}</p>
      </details>

      {posture.audit_paused ? (
        <section className="stack" aria-label={t.pauseTitle} data-testid="audit-paused">
          <p>{t.pausedUntil(posture.audit_paused_until ? when(posture.audit_paused_until) : "—")}</p>
          {posture.audit_pause_reason ? <p className="muted">{t.pausedReason(posture.audit_pause_reason)}</p> : null}
          <div className="row">
            <Button kind="primary" busy={busy === "resume"} disabled={busy !== null} onClick={() => void write("resume", () => commands.auditResume(tenantId))}>
              {busy === "resume" ? t.resuming : t.resume}
            </Button>
          </div>
        </section>
      ) : (
        <section className="stack" aria-label={t.pauseTitle}>
          <h3>{t.pauseTitle}</h3>
          <p className="field-hint">{t.pauseHint}</p>
          {posture.audit_paused_until ? <p className="muted">{t.lastPause(when(posture.audit_paused_until))}</p> : null}
          <div className="row">
            <label>
              {t.duration}
              <select value={duration} disabled={busy !== null} onChange={(e) => setDuration(Number(e.target.value))}>
                {DURATIONS.map((d) => (
                  <option key={d} value={d}>
                    {t.durationText(d / 3600)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <label>
            {t.reason}
            <textarea value={reason} rows={2} maxLength={REASON_LIMIT * 2} disabled={busy !== null} aria-describedby="audit-reason-hint" onChange={(e) => setReason(e.target.value)} />
          </label>
          <p className="field-hint" id="audit-reason-hint">
            {t.reasonHint}
          </p>
          <div className="row">
            <Button busy={busy === "pause"} disabled={busy !== null} onClick={pause}>
              {busy === "pause" ? t.pausing : t.pause}
            </Button>
          </div>
        </section>
      )}
      {error !== null ? (
        <p className="field-error" role="alert">
          <FailureText text={error} />
        </p>
      ) : null}
    </div>
  );
}

/** The workspace's audit posture, as its runtime keeps it: read auditing, pause and resume. */
export function AuditPostureCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(auditTexts);
  const load = useLoad(() => commands.auditConfigGet(tenantId), [tenantId]);
  const shown = load.state === "error" ? { ...load, error: auditFailure(load.error, t) } : load;
  return (
    <Card title={t.postureTitle}>
      <LoadView load={shown}>{(posture) => <PostureView key={tenantId} tenantId={tenantId} initial={posture} />}</LoadView>
    </Card>
  );
}
