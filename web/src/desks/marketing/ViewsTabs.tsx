import { useState } from "react";
import { Button, Card, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type EditorialCalendar, type MarketingAnalyticsBrief, type TeamKpiView } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatDay, useFormatNumber, useFormatWhen } from "../../lib/format";
import { useKpiUnit } from "../../lib/labels/kpi";
import { useMarketingWords } from "../../lib/labels/marketing";
import { useMarketingRole } from "../../lib/labels/marketing-roles";
import { useSourceLabel } from "../../lib/labels/sources";
import { useStatusWords } from "../../lib/labels/status";
import { useLoad } from "../../lib/use-load";
import { marketingTexts, sentence } from "./texts";
import { YouTubeConnectCard, YouTubePackagingCard } from "./YouTubeCards";
import { FailureText } from "../../components/FailureText";

/** The calendar is built only on its button: building reads the whole corpus. */
export function CalendarTab({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const words = useMarketingWords();
  const day = useFormatDay();
  const [calendar, setCalendar] = useState<EditorialCalendar | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const build = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.marketingEditorialCalendar(tenantId);
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setCalendar(answer.data);
  };
  return (
    <Card>
      <Button kind="primary" busy={busy} onClick={build}>
        {t.calendarBuild}
      </Button>
      {error && <p role="alert"><FailureText text={error} /></p>}
      {calendar &&
        ((calendar.slots ?? []).length === 0 ? (
          <p className="muted">{t.calendarEmpty}</p>
        ) : (
          <ul className="list">
            {(calendar.slots ?? []).map((slot, i) => (
              <li key={`${slot.date}-${i}`} className="list-row calendar-slot">
                <span>
                  {[slot.date ? day(slot.date) : "", words.channel(slot.channel), slot.angle].filter(Boolean).join(" · ")}
                </span>
                {/* Marked only when the runtime says so; an absent status is never taken for one. */}
                {slot.idea_status === "proposed" && <span className="badge">{t.proposedByBrisel}</span>}
              </li>
            ))}
          </ul>
        ))}
    </Card>
  );
}

export function PerformanceTab({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const roleName = useMarketingRole();
  const unit = useKpiUnit();
  const status = useStatusWords();
  const when = useFormatWhen();
  const num = useFormatNumber();
  const source = useSourceLabel();
  const c = useTexts(common);
  const cached = useLoad<MarketingAnalyticsBrief | null>(() => commands.marketingAnalyticsBrief(tenantId), [tenantId]);
  const kpis = useLoad<TeamKpiView | null>(() => commands.marketingTeamKpis(tenantId), [tenantId]);
  const [ran, setRan] = useState<MarketingAnalyticsBrief | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A run reaches outside services and moves the baseline: only on the member's button.
  const run = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.marketingAnalyticsBriefRun(tenantId);
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setRan(answer.data);
  };
  const brief = ran ?? (cached.state === "ok" ? cached.data : null);
  return (
    <div className="stack">
      <Card title={t.briefTitle}>
        {cached.state === "loading" && <Skeleton lines={2} label={c.loading} />}
        {cached.state === "error" && <ErrorMessage text={sentence(cached.error)} onRetry={cached.retry} retryLabel={c.tryAgain} />}
        {cached.state === "ok" && !brief && <p className="muted">{t.briefNone}</p>}
        {brief && (
          <div className="stack brief">
            {brief.generated_at && <span className="muted">{t.briefGenerated(when(brief.generated_at))}</span>}
            {brief.degraded && <p className="field-error">{t.briefDegraded}</p>}
            <ul className="list">
              {(brief.metrics ?? []).map((m, i) => (
                <li key={`${m.key}-${i}`} className="list-row">
                  {m.label?.trim() || t.metricUnnamed(m.source ? source(m.source) : "")}: {m.current === null ? t.notMeasured : num(m.current)}
                  {m.pct_change !== null && ` (${num(m.pct_change / 100, { style: "percent", maximumFractionDigits: 1, signDisplay: "exceptZero" })})`}
                  {m.flagged && " ⚑"}
                </li>
              ))}
            </ul>
          </div>
        )}
        <Button kind="primary" busy={busy} onClick={run}>
          {t.briefRun}
        </Button>
        {error && <p role="alert"><FailureText text={error} /></p>}
      </Card>
      <YouTubeConnectCard tenantId={tenantId} />
      <YouTubePackagingCard tenantId={tenantId} />
      <Card title={t.kpisTitle}>
        {kpis.state === "error" && <ErrorMessage text={sentence(kpis.error)} onRetry={kpis.retry} retryLabel={c.tryAgain} />}
        {kpis.state === "ok" && !kpis.data && <p className="muted">{t.kpisNone}</p>}
        {kpis.state === "ok" && kpis.data && (
          <ul className="list">
            {(kpis.data.roles ?? []).map((role, i) => (
              <li key={`${role.role}-${i}`} className="stack">
                <strong>
                  {roleName(role.role)} · {role.holder ?? t.openRole}
                </strong>
                {(role.kpis ?? []).map((k, j) => (
                  <span key={j}>
                    {k.name}: {k.value === null ? status.teamKpi(k.status) : [num(k.value), unit(k.unit)].filter(Boolean).join(" ")}
                  </span>
                ))}
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
