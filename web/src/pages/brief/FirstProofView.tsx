import { useEffect, useRef, useState } from "react";
import { Button, SkeletonRows } from "../../components/ui";
import { commands, type DeviceBriefOutcome, type FirstProofBrief, type FirstProofCitation } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { RawKeys, SessionKeys, readRaw, writeRaw } from "../../lib/storage";
import { useLoad } from "../../lib/use-load";
import { shortDate, shownCitations, sourceKind, spendsAttempt, withoutSourceMarkers } from "./brief-model";
import { briefTexts } from "./brief-texts";

function CitationChip({ citation }: { citation: FirstProofCitation }) {
  const t = useTexts(briefTexts);
  const { language } = useLocale();
  const title = citation.title?.trim() ? citation.title.trim() : t.chip(sourceKind(citation.source_path));
  const date = shortDate(citation.created_at, language);
  return (
    <span className="chip" data-testid="citation-chip">
      {date ? `${title} · ${date}` : title}
    </span>
  );
}

/** A ready brief as it reads: its written body when it has one, else its observations. */
export function BriefBody({ brief }: { brief: FirstProofBrief }) {
  const body = withoutSourceMarkers(brief.plain_body ?? "");
  if (body) return <p data-testid="first-proof-body">{body}</p>;
  return <Observations brief={brief} />;
}

function Observations({ brief }: { brief: FirstProofBrief }) {
  const t = useTexts(briefTexts);
  if (brief.observations.length === 0)
    return (
      <p className="muted" data-testid="first-proof-empty">
        {t.noObservations}
      </p>
    );
  return (
    <div className="stack">
      {brief.partial && <p className="muted">{t.partialBrief}</p>}
      <ul className="plain-list">
        {brief.observations.map((observation, i) => (
          <li key={i} data-testid="observation">
            <p>{withoutSourceMarkers(observation.text)}</p>
            <div className="row">
              {shownCitations(observation).map((citation, j) => (
                <CitationChip key={j} citation={citation} />
              ))}
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}

type Build =
  | { step: "idle" }
  | { step: "running" }
  | { step: "failed" }
  | { step: "blocked"; code: string }
  | { step: "posted"; outcome: DeviceBriefOutcome };

/** The on-device build of the first brief, offered while the attempt is not spent. */
export function DeviceBuild({ tenantId, onPosted }: { tenantId: string; onPosted: () => void }) {
  const t = useTexts(briefTexts);
  const spentBefore = readRaw(RawKeys.firstProofDeviceBrief(tenantId));
  const [build, setBuild] = useState<Build>(spentBefore ? { step: "blocked", code: spentBefore } : { step: "idle" });
  const run = async () => {
    setBuild({ step: "running" });
    writeRaw(SessionKeys.firstProofDeviceBriefSession(tenantId), "1", "session");
    const answer = await commands.firstProofDeviceBrief(tenantId, null).catch(() => null);
    if (!answer || answer.status !== "ok") return setBuild({ step: "failed" });
    const outcome = answer.data;
    if (outcome.blocked) {
      if (spendsAttempt(outcome.blocked)) writeRaw(RawKeys.firstProofDeviceBrief(tenantId), outcome.blocked);
      return setBuild({ step: "blocked", code: outcome.blocked });
    }
    writeRaw(RawKeys.firstProofDeviceBrief(tenantId), "posted");
    setBuild({ step: "posted", outcome });
    onPosted();
  };
  const offer = build.step === "idle" || build.step === "failed" || (build.step === "blocked" && !spendsAttempt(build.code));
  return (
    <div className="stack" data-testid="device-build">
      {build.step === "blocked" && (
        <p className="notice" data-testid="device-blocked" data-code={build.code} data-spent={String(spendsAttempt(build.code))}>
          {t.blocked(build.code)} {spendsAttempt(build.code) ? t.attemptSpent : t.attemptKept}
        </p>
      )}
      {build.step === "failed" && <p className="muted">{t.deviceFailed}</p>}
      {build.step === "posted" && <p className="muted">{t.deviceDone(build.outcome.accepted_count)}</p>}
      {build.step === "running" && <p className="muted">{t.deviceRunning}</p>}
      {offer && (
        <>
          {build.step === "idle" && <p>{t.deviceOffer}</p>}
          <Button kind="primary" onClick={() => void run()}>
            {t.deviceRun}
          </Button>
        </>
      )}
    </div>
  );
}

/** A brief that waits on an inference key can be built on this computer instead, once. */
export function offersDeviceBuild(brief: FirstProofBrief, tenantId: string): boolean {
  const posted = readRaw(RawKeys.firstProofDeviceBrief(tenantId)) === "posted";
  return brief.state === "still_filling" && brief.reason === "inference_key_required" && brief.device_brief_eligible === true && !posted;
}

function StillFilling({ brief, tenantId, onPosted }: { brief: FirstProofBrief; tenantId: string; onPosted: () => void }) {
  const t = useTexts(briefTexts);
  if (brief.reason === "no_briefable_source")
    return (
      <div className="stack" data-testid="first-proof-connect">
        <p>{t.firstProofConnect}</p>
        <a href="/connect/">{t.connectSource}</a>
      </div>
    );
  if (offersDeviceBuild(brief, tenantId)) return <DeviceBuild tenantId={tenantId} onPosted={onPosted} />;
  return (
    <p className="muted" data-testid="first-proof-wait">
      {t.firstProofWait}
    </p>
  );
}

/** A produced brief not seen yet waits behind its reveal; showing it marks it seen once. */
function Ready({ brief, tenantId }: { brief: FirstProofBrief; tenantId: string }) {
  const t = useTexts(briefTexts);
  const [revealed, setRevealed] = useState(brief.opened);
  const marking = useRef(false);
  useEffect(() => setRevealed((r) => r || brief.opened), [brief.opened]);
  const reveal = () => {
    setRevealed(true);
    if (marking.current) return;
    marking.current = true;
    void commands.recordFirstProofOpened(tenantId).catch(() => null);
  };
  if (!revealed)
    return (
      <div className="stack" data-testid="first-proof-reveal">
        <p>
          <strong>{t.firstProofReadyTitle}</strong>
        </p>
        <Button kind="primary" onClick={reveal}>
          {t.reveal}
        </Button>
      </div>
    );
  return <BriefBody brief={brief} />;
}

/** The member's first brief: ready behind its reveal, or the still-filling state it is in. */
export function FirstProofView({ tenantId }: { tenantId: string }) {
  const t = useTexts(briefTexts);
  const c = useTexts(common);
  const [reads, setReads] = useState(0);
  const load = useLoad(() => commands.getFirstProof(tenantId), [tenantId, reads]);
  return (
    <div className="stack" data-testid="first-proof">
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && <SkeletonRows rows={3} label={c.loading} />}
      {load.state === "error" && (
        <p className="muted" data-testid="first-proof-unavailable">
          {t.firstProofUnavailable}
        </p>
      )}
      {load.state === "ok" &&
        (load.data.state === "ready" ? (
          <Ready brief={load.data} tenantId={tenantId} />
        ) : load.data.state === "still_filling" ? (
          <StillFilling brief={load.data} tenantId={tenantId} onPosted={() => setReads((n) => n + 1)} />
        ) : (
          <p className="muted" data-testid="first-proof-wait">
            {t.firstProofWait}
          </p>
        ))}
    </div>
  );
}
