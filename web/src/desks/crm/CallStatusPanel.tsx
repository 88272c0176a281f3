import { RotateCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { EventTargetPicker, type PickedEvent } from "../../calls/EventTargetPicker";
import { useExplain } from "../../calls/explain";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type CallClientKind, type CallProcessingStatus, type CallResolutionBody, type DiscoveredCall } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { ClientPicker, type PickedClient } from "./ClientPicker";
import { useClientName } from "./client-name";
import { crmTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

type Read = { kind: "loading" } | { kind: "ok"; status: CallProcessingStatus } | { kind: "failed"; error: string };

/** The answer to a CLIENT offer: the client the member picked, no event. */
export function clientAnswer(status: CallProcessingStatus, picked: PickedClient): CallResolutionBody | null {
  if (status.resolution?.kind !== "CLIENT" || !status.job_id || !status.stage_hash) return null;
  return {
    job_id: status.job_id,
    expected_stage_hash: status.stage_hash,
    client: { kind: picked.kind, id: picked.id },
    event_ref: null,
    candidate_key: null,
    expected_binding_token: null,
  };
}

/** The answer to an EVENT offer: the offer's own client and binding, the event the member picked. */
export function eventAnswer(status: CallProcessingStatus, picked: PickedEvent): CallResolutionBody | null {
  const offer = status.resolution;
  if (!offer || offer.kind !== "EVENT" || !offer.client || !status.job_id || !status.stage_hash) return null;
  return {
    job_id: status.job_id,
    expected_stage_hash: status.stage_hash,
    client: { kind: offer.client.kind, id: offer.client.id },
    event_ref: { connection_id: picked.connection_id, event_id: picked.event_id },
    candidate_key: offer.candidate_key,
    expected_binding_token: offer.expected_binding_token,
  };
}

function StatusLines({ status }: { status: CallProcessingStatus }) {
  const t = useTexts(crmTexts);
  const reasons = [status.reason_code, status.history_reason_code, status.event_reason_code].filter((r): r is NonNullable<typeof r> => r !== null);
  return (
    <div className="stack">
      <p>
        <strong data-testid="call-phase">{t.phase(status.phase)}</strong>
      </p>
      <p className="muted">{t.history(status.history_status)}</p>
      <p className="muted">{t.event(status.event_status)}</p>
      {status.next_unit && <p className="muted">{t.nextUnit(status.next_unit.kind, status.next_unit.index)}</p>}
      {reasons.map((r) => (
        <p key={r}>{t.reason(r)}</p>
      ))}
    </div>
  );
}

/** The client an event offer is for, by the name the sales snapshot gives it. */
function OfferClient({ tenantId, client }: { tenantId: string; client: { kind: CallClientKind; id: string } }) {
  const t = useTexts(crmTexts);
  const name = useClientName(tenantId, client);
  return <p className="muted">{t.eventOfferClient(name)}</p>;
}

/**
 * One call's processing status and the question it puts to the member. A resolution is sent once:
 * whatever the refusal, the page reads the status again and shows that, and the member answers the
 * fresh offer if one is still open.
 */
export function CallStatusPanel({ tenantId, call }: { tenantId: string; call: DiscoveredCall }) {
  const t = useTexts(crmTexts);
  const c = useTexts(common);
  const explain = useExplain();
  const [read, setRead] = useState<Read>({ kind: "loading" });
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);
  const generation = useRef(0);

  const reread = useCallback(async (): Promise<boolean> => {
    const mine = ++generation.current;
    setRead({ kind: "loading" });
    let answer;
    try {
      answer = await commands.callProcessingStatus(tenantId, call.call_id, call.source_revision);
    } catch (e) {
      answer = { status: "error" as const, error: errorText(e) };
    }
    if (mine !== generation.current) return false;
    setRead(answer.status === "ok" ? { kind: "ok", status: answer.data } : { kind: "failed", error: answer.error });
    return answer.status === "ok";
  }, [tenantId, call.call_id, call.source_revision]);

  useEffect(() => {
    setNotice(null);
    void reread();
    return () => {
      generation.current += 1;
    };
  }, [reread]);

  const resolve = async (body: CallResolutionBody) => {
    if (sending) return;
    setSending(true);
    setNotice(null);
    let answer;
    try {
      answer = await commands.callProcessingResolve(tenantId, call.call_id, body);
    } catch (e) {
      answer = { status: "error" as const, error: errorText(e) };
    }
    if (answer.status === "ok") {
      generation.current += 1;
      setRead({ kind: "ok", status: answer.data });
      setNotice({ ok: true, text: t.resolved });
    } else {
      // The runtime may have applied it, or the offer is stale: only a fresh read tells.
      const words = explain(answer.error);
      const fresh = await reread();
      setNotice({ ok: false, text: fresh ? t.resolveRefused(words) : `${words} ${t.rereadFailed}` });
    }
    setSending(false);
  };

  return (
    <section className="card call-status" aria-label={t.statusTitle}>
      <h3>{t.statusTitle}</h3>
      {read.kind === "loading" && <Skeleton lines={3} label={c.loading} />}
      {read.kind === "failed" && <ErrorMessage text={read.error} sentence={explain(read.error)} onRetry={() => void reread()} retryLabel={c.tryAgain} />}
      {read.kind === "ok" && (
        <>
          <StatusLines status={read.status} />
          {read.status.resolution?.kind === "CLIENT" && (
            <div className="stack" role="group" aria-label={t.clientOfferTitle}>
              <h4>{t.clientOfferTitle}</h4>
              <ClientPicker
                tenantId={tenantId}
                actionLabel={t.clientOfferPick}
                busy={sending}
                onPick={(picked) => {
                  const body = clientAnswer(read.status, picked);
                  if (body) void resolve(body);
                }}
              />
            </div>
          )}
          {read.status.resolution?.kind === "EVENT" && read.status.resolution.client && (
            <div className="stack" role="group" aria-label={t.eventOfferTitle}>
              <h4>{t.eventOfferTitle}</h4>
              <OfferClient tenantId={tenantId} client={read.status.resolution.client} />
              <EventTargetPicker
                tenantId={tenantId}
                actionLabel={t.confirmEvent}
                busy={sending}
                onPick={(picked) => {
                  const body = eventAnswer(read.status, picked);
                  if (body) void resolve(body);
                }}
              />
            </div>
          )}
          <Button icon={<RotateCw size={16} aria-hidden="true" />} onClick={() => void reread()} disabled={sending}>
            {t.refresh}
          </Button>
        </>
      )}
      {notice && <p role={notice.ok ? "status" : "alert"}><FailureText text={notice.text} /></p>}
    </section>
  );
}
