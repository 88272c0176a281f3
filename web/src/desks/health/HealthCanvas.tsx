import { useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card } from "../../components/ui";
import { commands, type HealthMaxCoaching } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { labelOr } from "../../lib/labels/humanise";
import { useHealthMetricList } from "../../lib/labels/health-metrics";
import { healthTexts, safetyFlagTexts } from "./texts";

type CanvasState =
  | { kind: "idle" }
  | { kind: "coaching" }
  | { kind: "done"; coaching: HealthMaxCoaching }
  | { kind: "failed"; message: string };

function CoachingView({ coaching }: { coaching: HealthMaxCoaching }) {
  const t = useTexts(healthTexts);
  const flagWords = useTexts(safetyFlagTexts);
  const metricList = useHealthMetricList();
  const flags = coaching.safety_flags.flatMap((flag) => labelOr(flagWords, flag, [])).join(", ");
  // "none" is the one provider that means no model ran: the runtime declined, with its reason.
  if (coaching.provider === "none")
    return (
      // Any other reason is the runtime's code: the member reads a way forward instead.
      <p role="status">{coaching.reason === "no_readings" || !coaching.reason ? t.noReadings : t.declined}</p>
    );
  return (
    <article className="stack" aria-label={t.coachingLabel}>
      {coaching.degraded ? <p role="alert">{t.flagged(flags)}</p> : null}
      {/* Shown as text, never as markup; the disclaimer is its last paragraph. */}
      <div className="coaching-text" style={{ whiteSpace: "pre-wrap" }}>
        {coaching.suggestions}
      </div>
      <p className="muted">{t.grounded(coaching.total_readings, metricList(coaching.metrics_covered))}</p>
    </article>
  );
}

/** The health desk's canvas: coaching over the member's sealed readings on their own subscription. */
export function HealthCanvas({ scopeId, scopeType }: { scopeId: string; scopeType: string }) {
  const t = useTexts(healthTexts);
  const c = useTexts(common);
  const [focus, setFocus] = useState("");
  const [state, setState] = useState<CanvasState>({ kind: "idle" });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (state.kind === "coaching") return;
    setState({ kind: "coaching" });
    const result = await commands.healthCoachOnMax(scopeId, focus.trim() === "" ? null : focus.trim(), scopeType);
    setState(result.status === "ok" ? { kind: "done", coaching: result.data } : { kind: "failed", message: result.error });
  };
  if (!inDesktopShell())
    return (
      <Card title={t.title}>
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  return (
    <Card title={t.title}>
      <form className="stack" onSubmit={(e) => void submit(e)}>
        <label>
          {t.focus}
          <input value={focus} onChange={(e) => setFocus(e.target.value)} />
        </label>
        <Button kind="primary" type="submit" busy={state.kind === "coaching"}>
          {t.coach}
        </Button>
      </form>
      {state.kind === "coaching" ? (
        <p className="muted" aria-busy="true">
          {t.coaching}
        </p>
      ) : null}
      {state.kind === "failed" ? <p role="alert">{t.failed(state.message)}</p> : null}
      {state.kind === "done" ? <CoachingView coaching={state.coaching} /> : null}
    </Card>
  );
}
