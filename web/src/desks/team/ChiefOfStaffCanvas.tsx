import { useState } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, ErrorMessage } from "../../components/ui";
import { commands, type ChiefOfStaffBundle, type ProposedDecision } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatRange } from "../../lib/format";
import { errorText } from "../../lib/ipc";
import { Citations, DegradedNotice } from "./PassParts";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

type Pass = { kind: "idle" } | { kind: "running" } | { kind: "failed"; sentence: string } | { kind: "ready"; tenantId: string; bundle: ChiefOfStaffBundle; run: number };
type Confirm = { kind: "saving" } | { kind: "saved"; created: boolean } | { kind: "failed"; sentence: string };

function DecisionRow({ tenantId, decision }: { tenantId: string; decision: ProposedDecision }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const [state, setState] = useState<Confirm | null>(null);
  const confirm = async () => {
    if (state?.kind === "saving") return;
    setState({ kind: "saving" });
    // The tenant the bundle was read for, so the decision lands in the brain on screen.
    const reply = await commands.cosConfirmDecision(tenantId, decision.title, decision.rationale).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setState(reply.status === "ok" ? { kind: "saved", created: reply.data.created === true } : { kind: "failed", sentence: failureSentence(reply.error, t, c.notInThisVersion) });
  };
  return (
    <li className="list-row stack">
      <strong>{decision.title}</strong>
      {decision.rationale ? <span className="muted">{decision.rationale}</span> : null}
      <div className="row">
        <Button kind="secondary" busy={state?.kind === "saving"} onClick={() => void confirm()}>
          {t.confirm}
        </Button>
        {state?.kind === "saved" ? <span role="status">{state.created ? t.confirmed : t.alreadySaved}</span> : null}
        {state?.kind === "failed" ? <span role="alert">{t.confirmFailed(state.sentence)}</span> : null}
      </div>
    </li>
  );
}

function Bundle({ tenantId, bundle }: { tenantId: string; bundle: ChiefOfStaffBundle }) {
  const t = useTexts(teamTexts);
  const range = useFormatRange();
  return (
    <article className="stack" aria-label={t.cosTitle}>
      <DegradedNotice degraded={bundle.degraded} />
      <p className="muted">
        {range(bundle.window_start, bundle.window_end)} · {t.meetings(bundle.meeting_count)}
      </p>
      {bundle.meeting_count === 0 ? <p role="status">{t.emptyWeek}</p> : null}
      <section aria-label={t.summary}>
        <h4>{t.summary}</h4>
        <p style={{ whiteSpace: "pre-wrap" }}>{bundle.week_summary}</p>
      </section>
      <section aria-label={t.todos}>
        <h4>{t.todos}</h4>
        {bundle.todos.length === 0 ? (
          <p className="muted">{t.noTodos}</p>
        ) : (
          <ul className="list">
            {bundle.todos.map((todo, i) => (
              <li key={i} className="list-row">
                {todo}
              </li>
            ))}
          </ul>
        )}
      </section>
      <section aria-label={t.decisions}>
        <h4>{t.decisions}</h4>
        {bundle.decisions.length === 0 ? (
          <p className="muted">{t.noDecisions}</p>
        ) : (
          <ul className="list">
            {bundle.decisions.map((d, i) => (
              <DecisionRow key={`${i}:${d.title}`} tenantId={tenantId} decision={d} />
            ))}
          </ul>
        )}
      </section>
      <section aria-label={t.broadcast}>
        <h4>{t.broadcast}</h4>
        {bundle.broadcast_draft.trim() === "" ? <p className="muted">{t.noBroadcast}</p> : <p style={{ whiteSpace: "pre-wrap" }}>{bundle.broadcast_draft}</p>}
        <p className="muted">{bundle.broadcast_channels.length > 0 ? t.channels(bundle.broadcast_channels.join(", ")) : t.noChannels}</p>
        <p className="muted">{t.broadcastNote}</p>
      </section>
      <Citations items={(bundle.citations ?? []).map((c) => ({ quote: c.source_quote, grounds: c.text }))} />
    </article>
  );
}

/** The chief-of-staff desk's weekly pass for the workspace on screen. */
export function ChiefOfStaffCanvas({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const [pass, setPass] = useState<Pass>({ kind: "idle" });
  const [runs, setRuns] = useState(0);
  if (!inDesktopShell())
    return (
      <Card title={t.cosTitle}>
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  if (!tenantId)
    return (
      <Card title={t.cosTitle}>
        <p className="muted">{t.noWorkspace}</p>
      </Card>
    );
  const run = async () => {
    if (pass.kind === "running") return;
    setPass({ kind: "running" });
    const run = runs + 1;
    setRuns(run);
    const reply = await commands.cosRunPass(tenantId).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setPass(reply.status === "ok" ? { kind: "ready", tenantId, bundle: reply.data, run } : { kind: "failed", sentence: failureSentence(reply.error, t, c.notInThisVersion) });
  };
  return (
    <Card title={t.cosTitle}>
      <p className="muted">{t.cosIntro}</p>
      <div className="row">
        <Button kind="primary" busy={pass.kind === "running"} onClick={() => void run()}>
          {t.cosRun}
        </Button>
      </div>
      {pass.kind === "running" ? <p role="status">{t.cosRunning}</p> : null}
      {pass.kind === "failed" ? <ErrorMessage text={pass.sentence} onRetry={() => void run()} retryLabel={c.tryAgain} /> : null}
      {/* A new pass is a new bundle: its decisions start unconfirmed. */}
      {pass.kind === "ready" ? <Bundle key={pass.run} tenantId={pass.tenantId} bundle={pass.bundle} /> : null}
    </Card>
  );
}
