import { useState } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, ErrorMessage } from "../../components/ui";
import { commands, type OperationsBundle } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatRange } from "../../lib/format";
import { errorText } from "../../lib/ipc";
import { Citations, DegradedNotice } from "./PassParts";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

type Pass = { kind: "idle" } | { kind: "running" } | { kind: "failed"; sentence: string } | { kind: "ready"; bundle: OperationsBundle };

/** The runtime's confidence fraction as whole percent, unclamped: the value is the runtime's, shown as sent. */
export function confidencePercent(confidence: number): number {
  return Math.round(confidence * 100);
}

function Bundle({ bundle }: { bundle: OperationsBundle }) {
  const t = useTexts(teamTexts);
  const range = useFormatRange();
  return (
    <article className="stack" aria-label={t.opsTitle}>
      <DegradedNotice degraded={bundle.degraded} />
      <p className="muted">
        {range(bundle.window_start, bundle.window_end)} · {t.captures(bundle.capture_count)}
      </p>
      {bundle.capture_count === 0 ? <p role="status">{t.emptyCorpus}</p> : null}
      <p style={{ whiteSpace: "pre-wrap" }}>{bundle.summary}</p>
      {bundle.rules.length === 0 ? (
        <p className="muted">{t.noRules}</p>
      ) : (
        <ul className="list" aria-label={t.opsTitle}>
          {bundle.rules.map((r) => (
            <li key={r.id} className="list-row stack">
              <strong>{r.title}</strong>
              <span>{r.rule}</span>
              {r.rationale ? <span className="muted">{r.rationale}</span> : null}
              <span className="muted">{t.confidence(confidencePercent(r.confidence))}</span>
              {r.source_quote ? <blockquote aria-label={t.quote}>{r.source_quote}</blockquote> : null}
            </li>
          ))}
        </ul>
      )}
      <Citations items={(bundle.citations ?? []).map((c) => ({ quote: c.source_quote, grounds: c.rule }))} />
    </article>
  );
}

/** The operations desk's pass: candidate operating rules for the company workspace on screen. */
export function OperationsCanvas({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const [pass, setPass] = useState<Pass>({ kind: "idle" });
  if (!inDesktopShell())
    return (
      <Card title={t.opsTitle}>
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  if (!tenantId)
    return (
      <Card title={t.opsTitle}>
        <p className="muted">{t.noCompany}</p>
      </Card>
    );
  const run = async () => {
    if (pass.kind === "running") return;
    setPass({ kind: "running" });
    const reply = await commands.opsRunPass(tenantId).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setPass(reply.status === "ok" ? { kind: "ready", bundle: reply.data } : { kind: "failed", sentence: failureSentence(reply.error, t, c.notInThisVersion) });
  };
  return (
    <Card title={t.opsTitle}>
      <p className="muted">{t.opsIntro}</p>
      <div className="row">
        <Button kind="primary" busy={pass.kind === "running"} onClick={() => void run()}>
          {t.opsRun}
        </Button>
      </div>
      {pass.kind === "running" ? <p role="status">{t.opsRunning}</p> : null}
      {pass.kind === "failed" ? <ErrorMessage text={pass.sentence} onRetry={() => void run()} retryLabel={c.tryAgain} /> : null}
      {pass.kind === "ready" ? <Bundle bundle={pass.bundle} /> : null}
    </Card>
  );
}
