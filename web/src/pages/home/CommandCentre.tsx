import { Activity, CircleAlert, CircleCheck, CircleDot, Gauge, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { Badge, Button, Card, EmptyState, ErrorMessage, ListRow, type BadgeTone } from "../../components/ui";
import {
  commands,
  type HomeActivitySection,
  type HomeActivityStatus,
  type HomeAttention,
  type HomeCoverage,
  type HomeKpiBinding,
  type HomeKpiSection,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useStatusWords } from "../../lib/labels/status";
import { useTexts } from "../../i18n/locale";
import { useFormatDay, useFormatWhen } from "../../lib/format";
import { useKpiUnit } from "../../lib/labels/kpi";
import { useFormatDecimal, useFormatFigure } from "../../lib/number-format";
import { useContextLabel } from "../../lib/labels/sources";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { KpiEditor } from "../settings/KpiSettings";
import { useKpiRight } from "../settings/kpi-right";
import { homeTexts } from "./home-texts";
import { ApprovalList } from "./ApprovalList";

const PAGE = 10;

// How an activity row's state reads at a glance: its icon and colour beside the word.
const ACTIVITY_LOOK: Record<HomeActivityStatus, { icon: LucideIcon; tone: BadgeTone }> = {
  succeeded: { icon: CircleCheck, tone: "success" },
  failed: { icon: CircleAlert, tone: "danger" },
  needs_action: { icon: CircleDot, tone: "warning" },
};
const OTHER_ACTIVITY = { icon: Activity, tone: "neutral" as BadgeTone };

function CoverageNote({ coverage }: { coverage: HomeCoverage }) {
  const t = useTexts(homeTexts);
  const note = [t.coverage(coverage.status), coverage.warning].filter(Boolean).join(" · ");
  return note ? <p className="muted coverage-note">{note}</p> : null;
}


/** An outside system's link opens in the browser, and only when it is https. */
function isHttps(href: string | null): href is string {
  if (!href) return false;
  try {
    return new URL(href).protocol === "https:";
  } catch {
    return false;
  }
}

export function AttentionList({ items }: { items: HomeAttention[] }) {
  const t = useTexts(homeTexts);
  const day = useFormatDay();
  const context = useContextLabel();
  if (items.length === 0) return <EmptyState icon={<CircleCheck size={20} />}>{t.attentionEmpty}</EmptyState>;
  return (
    <ul className="list attention-list">
      {items.map((row) => (
        <li key={row.id} className="list-row" data-testid={`attention-${row.id}`}>
          <div className="list-row-main">
            <span>
              <strong>{row.title}</strong> <span className="muted">{context(row.context)}</span>
            </span>
            {/* The runtime's "Due tomorrow" restates the due day, which the line below says in the member's words. */}
            {!(row.due_at && /^due\b/i.test(row.why_now)) && <span>{row.why_now}</span>}
            {row.due_at && <span className="list-row-detail">{t.due(day(row.due_at))}</span>}
            {row.owner && <span className="list-row-detail">{t.owner(row.owner)}</span>}
          </div>
          {row.destination === "external" && isHttps(row.href) && (
            <div className="list-row-trail">
              <Button onClick={() => void commands.openExternalUrl(row.href as string)}>{t.openExternal}</Button>
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}

/** The cards the workspace set up that its feed has not reported yet, in the order they were set up. */
export function waitingKpis(section: HomeKpiSection, configured: HomeKpiBinding[] | null): HomeKpiBinding[] {
  if (!configured) return [];
  const shown = new Set(section.items.map((k) => k.id));
  return configured.filter((m) => !shown.has(m.id));
}

export function KpiCards({ section, configured = null }: { section: HomeKpiSection; configured?: HomeKpiBinding[] | null }) {
  const t = useTexts(homeTexts);
  const waiting = waitingKpis(section, configured);
  const status = useStatusWords();
  const unit = useKpiUnit();
  const decimal = useFormatDecimal();
  const figure = useFormatFigure();
  return (
    <div className="stack">
      {section.items.length === 0 && section.coverage.status === "unconfigured" && <EmptyState icon={<Gauge size={20} />}>{t.kpisEmpty}</EmptyState>}
      <div className="card-grid">
        {section.items.map((kpi) => (
          <div key={kpi.id} className="kpi-card" data-testid={`kpi-${kpi.id}`}>
            <p className="kpi-label">{kpi.label}</p>
            <p className="kpi-value">
              {figure(kpi.value)} {unit(kpi.unit) && <span className="kpi-unit">{unit(kpi.unit)}</span>}
            </p>
            <p className="kpi-meta">
              {kpi.delta && <span className="kpi-delta">{figure(kpi.delta)}</span>}
              <span>{status.kpi(kpi.status)}</span>
              {kpi.target && <span>{t.target([decimal(kpi.target), unit(kpi.unit)].filter(Boolean).join(" "))}</span>}
            </p>
          </div>
        ))}
        {/* A card with no reading yet still stands under its own name. */}
        {waiting.map((m) => (
          <div key={m.id} className="kpi-card kpi-card-waiting" data-testid={`kpi-${m.id}`}>
            <p className="kpi-label">{m.label}</p>
            <p className="kpi-value muted">{t.kpiNoReading}</p>
          </div>
        ))}
      </div>
      {section.coverage.status !== "complete" && section.coverage.status !== "unconfigured" && (
        <p className="muted">{t.kpisGap}</p>
      )}
    </div>
  );
}

export function ActivityFeed({
  tenantId,
  section,
  paged,
  onOlder,
  onNewest,
  onSeen,
}: {
  tenantId: string;
  section: HomeActivitySection;
  paged: boolean;
  onOlder: (cursor: string) => void;
  onNewest: () => void;
  onSeen: () => void;
}) {
  const t = useTexts(homeTexts);
  const status = useStatusWords();
  const when = useFormatWhen();
  const c = useTexts(common);
  const [error, setError] = useState<string | null>(null);
  const markSeen = async () => {
    const newest = section.items[0];
    if (!newest) return;
    const answer = await commands.homeMarkActivitySeen(tenantId, newest.cursor);
    if (answer.status === "error") setError(answer.error);
    else onSeen();
  };
  return (
    <div className="stack">
      <div className="row">
        {section.unseen_count != null && section.unseen_count > 0 && (
          <span className="badge" data-testid="activity-unseen">
            {t.unseen(section.unseen_count)}
          </span>
        )}
        {!paged && section.unseen_count != null && section.unseen_count > 0 && (
          <Button kind="ghost" onClick={() => void markSeen()}>
            {t.markSeen}
          </Button>
        )}
      </div>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {section.items.length === 0 ? (
        <EmptyState icon={<Activity size={20} />}>{t.activityEmpty}</EmptyState>
      ) : (
        <ul className="list activity-list">
          {section.items.map((e) => {
            const look = Object.hasOwn(ACTIVITY_LOOK, e.status) ? ACTIVITY_LOOK[e.status] : OTHER_ACTIVITY;
            const Icon = look.icon;
            return (
              <ListRow
                key={e.cursor}
                data-testid={`activity-${e.cursor}`}
                lead={<Icon size={18} aria-hidden="true" />}
                leadTone={look.tone}
                title={e.summary}
                detail={e.actor}
                trail={
                  <>
                    <Badge tone={look.tone}>{status.activity(e.status)}</Badge>
                    <time className="list-row-when" dateTime={e.occurred_at}>
                      {when(e.occurred_at)}
                    </time>
                  </>
                }
              />
            );
          })}
        </ul>
      )}
      <div className="row">
        {paged && <Button onClick={onNewest}>{t.newest}</Button>}
        {section.next_cursor && <Button onClick={() => onOlder(section.next_cursor as string)}>{t.older}</Button>}
      </div>
    </div>
  );
}

/** The command centre of one workspace: attention, KPI cards, approvals and recent activity. */
export function CommandCentre({ tenantId }: { tenantId: string }) {
  const t = useTexts(homeTexts);
  const c = useTexts(common);
  const [cursor, setCursor] = useState<string | null>(null);
  const load = useLoad(() => commands.homeCommandCenter(tenantId, cursor, PAGE), [tenantId, cursor]);
  // The cards as set up, so one its feed has not reported yet is still named.
  const config = useLoad(() => commands.homeKpiConfigGet(tenantId), [tenantId]);
  const right = useKpiRight(tenantId);
  const [editing, setEditing] = useState(false);
  // Try again re-reads whatever failed, the card list too: a page that came back without it would
  // drop the cards their feeds have not reported yet.
  const retryFailed = () => {
    load.retry();
    if (config.state === "error") config.retry();
  };
  return (
    <LoadView load={{ ...load, retry: retryFailed }}>
      {(home) => (
        <div className="stack">
          <Card title={t.attention}>
            <AttentionList items={home.attention.items} />
            <CoverageNote coverage={home.attention.coverage} />
          </Card>
          <Card
            title={t.kpis}
            actions={
              right === "owner" && !editing ? (
                <Button kind="ghost" size="sm" onClick={() => setEditing(true)}>
                  {t.editKpis}
                </Button>
              ) : undefined
            }
          >
            <KpiCards section={home.kpis} configured={config.state === "ok" ? config.data.metrics : null} />
            {config.state === "error" && <ErrorMessage text={config.error} onRetry={config.retry} retryLabel={c.tryAgain} />}
            {editing && (
              <div className="stack" data-testid="home-kpi-editor">
                <KpiEditor
                  tenantId={tenantId}
                  onSaved={() => {
                    load.retry();
                    config.retry();
                  }}
                />
                <div className="row">
                  <Button onClick={() => setEditing(false)}>{t.doneEditingKpis}</Button>
                </div>
              </div>
            )}
          </Card>
          <Card title={t.approvals}>
            <ApprovalList tenantId={tenantId} items={home.approvals.items} onChanged={load.retry} />
            <CoverageNote coverage={home.approvals.coverage} />
          </Card>
          <Card title={t.activity}>
            <ActivityFeed
              tenantId={tenantId}
              section={home.activity}
              paged={cursor !== null}
              onOlder={setCursor}
              onNewest={() => setCursor(null)}
              onSeen={load.retry}
            />
            <CoverageNote coverage={home.activity.coverage} />
          </Card>
        </div>
      )}
    </LoadView>
  );
}
