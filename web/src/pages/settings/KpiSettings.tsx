import { useEffect, useState } from "react";
import { Banner, Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type HomeKpi, type HomeKpiBinding, type HomeKpiConfig } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useKpiUnit } from "../../lib/labels/kpi";
import { useFormatDecimal, useFormatFigure } from "../../lib/number-format";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { ApprovalList } from "../home/ApprovalList";
import { feedLabel, feedOf, firstFreeFeed, KPI_FEEDS, kpiFeedTexts, type KpiFeed } from "./kpi-feeds";
import { useKpiRight } from "./kpi-right";
import { kpiSettingsTexts } from "./kpi-texts";

const LIMIT = 5;
const UNITS = ["number", "percent", "usd", "cop", "eur", "days", "hours"] as const;
const PERIODS = ["current", "daily", "weekly", "monthly", "quarterly"] as const;

function cardFor(feed: KpiFeed, label: string): HomeKpiBinding {
  return {
    id: feed.key,
    label,
    source: "observation_api",
    metric: "value",
    unit: feed.unit,
    period: feed.period,
    target: null,
    direction: feed.direction,
    destination: "kpi_settings",
  };
}

/** What the member is told about a refused save; the codes come first in the runtime's message. */
function refusal(error: string): "conflict" | "forbidden" | "ended" | "other" {
  if (error.includes("home_kpi_revision_conflict")) return "conflict";
  if (error.includes("home_kpi_settings_forbidden")) return "forbidden";
  if (error.includes("scope_access_revoked") || error.startsWith("personal_access:v1:access_ended")) return "ended";
  return "other";
}

/**
 * The cards as Home will show them, from the draft as it is edited, with the readings Home has now;
 * with `approvals`, also the approvals Home holds, to confirm or dismiss here.
 */
function Preview({ tenantId, revision, metrics, approvals }: { tenantId: string; revision: number; metrics: HomeKpiBinding[]; approvals: boolean }) {
  const t = useTexts(kpiSettingsTexts);
  const unit = useKpiUnit();
  const decimal = useFormatDecimal();
  const figure = useFormatFigure();
  const load = useLoad(() => commands.homeCommandCenter(tenantId, null, 1), [tenantId, revision]);
  return (
    <>
      <Card title={t.preview}>
        <LoadView load={load}>
          {(home) => {
            const readings = new Map<string, HomeKpi>(home.kpis.items.map((kpi) => [kpi.id, kpi]));
            return metrics.length === 0 ? (
              <p className="muted">{t.empty}</p>
            ) : (
              <div className="card-grid">
                {metrics.map((m) => {
                  const reading = readings.get(m.id);
                  return (
                    <div key={m.id} className="kpi-card" data-testid={`kpi-preview-${m.id}`}>
                      <span className="muted">{m.label}</span>
                      {reading ? (
                        <strong>
                          {figure(reading.value)} · {t.unitName(m.unit ?? "number")}
                        </strong>
                      ) : (
                        <span className="muted">{t.previewWaiting}</span>
                      )}
                      <span className="muted">
                        {t.periodName(m.period ?? "current")} · {t.previewBetter(m.direction ?? "higher")}
                      </span>
                      {m.target && <span className="muted">{t.previewTarget([decimal(m.target), unit(m.unit ?? null)].filter(Boolean).join(" "))}</span>}
                    </div>
                  );
                })}
              </div>
            );
          }}
        </LoadView>
      </Card>
      {/* What else waits on Home, decided here without leaving the cards. */}
      {approvals && load.state === "ok" && (
        <Card title={t.approvalsBeside}>
          <ApprovalList tenantId={tenantId} items={load.data.approvals.items} onChanged={load.retry} />
        </Card>
      )}
    </>
  );
}

/**
 * The workspace's KPI cards to edit; `onSaved` hears of each saved set (Home re-reads its cards).
 * `approvals` shows Home's approvals beside the preview, where Home itself is not on screen.
 */
export function KpiEditor({ tenantId, onSaved, approvals = false }: { tenantId: string; onSaved?: () => void; approvals?: boolean }) {
  const t = useTexts(kpiSettingsTexts);
  const f = useTexts(kpiFeedTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.homeKpiConfigGet(tenantId), [tenantId]);
  const right = useKpiRight(tenantId);
  const [draft, setDraft] = useState<HomeKpiConfig | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [kind, setKind] = useState<ReturnType<typeof refusal> | null>(null);
  const [busy, setBusy] = useState(false);
  const loaded = load.state === "ok" ? load.data : null;
  // A new read replaces the draft; edits between reads are kept.
  useEffect(() => {
    if (loaded) setDraft(loaded);
  }, [loaded]);
  const readOnly = right === "viewer" || kind === "forbidden" || kind === "ended";
  const change = (i: number, patch: Partial<HomeKpiBinding>) =>
    setDraft((d) => (d ? { ...d, metrics: d.metrics.map((m, j) => (j === i ? { ...m, ...patch } : m)) } : d));
  const add = () => {
    if (!draft) return;
    if (draft.metrics.length >= LIMIT) return setNotice(t.limitReached);
    const feed = firstFreeFeed(draft.metrics.map((m) => m.id));
    if (!feed) return setNotice(t.noFreeFeed);
    setNotice(null);
    setDraft({ ...draft, metrics: [...draft.metrics, cardFor(feed, feedLabel(feed.key, f))] });
  };
  // A new feed brings its own unit, period and direction; a label the member wrote is kept.
  const pickFeed = (i: number, key: string) => {
    const feed = feedOf(key);
    if (!feed || !draft) return;
    const before = draft.metrics[i];
    const label = before.label.trim() === "" || before.label === feedLabel(before.id, f) ? feedLabel(key, f) : before.label;
    change(i, { ...cardFor(feed, label), target: before.target, destination: before.destination });
  };
  const save = async () => {
    if (!draft || readOnly) return;
    setBusy(true);
    setError(null);
    const answer = await commands.homeKpiConfigPut(tenantId, draft);
    setBusy(false);
    if (answer.status === "ok") {
      setDraft(answer.data);
      setKind(null);
      setNotice(t.saved);
      onSaved?.();
      return;
    }
    setKind(refusal(answer.error));
    setError(answer.error);
  };
  return (
    <div className="stack">
      <Card title={t.cards}>
        <LoadView load={load}>
          {() =>
            draft && (
              <div className="stack">
                {kind === "conflict" && (
                  <Banner
                    tone="warning"
                    title={t.conflict}
                    actions={<Button onClick={() => (setKind(null), setError(null), load.retry())}>{t.reload}</Button>}
                  />
                )}
                {kind === "forbidden" && <Banner tone="info" title={t.readOnly} />}
                {right === "viewer" && kind !== "forbidden" && <Banner tone="info" title={t.viewOnly} />}
                {kind === "ended" && <Banner tone="warning" title={t.accessEnded} />}
                {kind === "other" && error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
                {draft.metrics.length === 0 && <p className="muted">{t.empty}</p>}
                {draft.metrics.map((m, i) => (
                  <fieldset key={i} className="kpi-binding" disabled={readOnly} data-testid={`kpi-card-${i}`}>
                    <div className="form-grid">
                      <div className="field field-wide">
                        <label htmlFor={`kpi-feed-${i}`}>{t.feed}</label>
                        <select id={`kpi-feed-${i}`} value={feedOf(m.id) ? m.id : ""} onChange={(e) => pickFeed(i, e.target.value)}>
                          {!feedOf(m.id) && <option value="">{f.unlisted}</option>}
                          {KPI_FEEDS.map((feed) => {
                            const taken = feed.key !== m.id && draft.metrics.some((other) => other.id === feed.key);
                            return (
                              <option key={feed.key} value={feed.key} disabled={taken}>
                                {taken ? `${feedLabel(feed.key, f)} (${t.feedTaken})` : feedLabel(feed.key, f)}
                              </option>
                            );
                          })}
                        </select>
                      </div>
                      <TextField
                        id={`kpi-label-${i}`}
                        label={t.label}
                        value={m.label}
                        onChange={(e) => change(i, { label: e.target.value })}
                      />
                      <div className="field">
                        <label htmlFor={`kpi-unit-${i}`}>{t.unit}</label>
                        <select id={`kpi-unit-${i}`} value={m.unit} onChange={(e) => change(i, { unit: e.target.value as HomeKpiBinding["unit"] })}>
                          {UNITS.map((u) => (
                            <option key={u} value={u}>
                              {t.unitName(u)}
                            </option>
                          ))}
                        </select>
                      </div>
                      <div className="field">
                        <label htmlFor={`kpi-period-${i}`}>{t.period}</label>
                        <select
                          id={`kpi-period-${i}`}
                          value={m.period}
                          onChange={(e) => change(i, { period: e.target.value as HomeKpiBinding["period"] })}
                        >
                          {PERIODS.map((p) => (
                            <option key={p} value={p}>
                              {t.periodName(p)}
                            </option>
                          ))}
                        </select>
                      </div>
                      <TextField
                        id={`kpi-target-${i}`}
                        label={t.target}
                        value={m.target ?? ""}
                        onChange={(e) => change(i, { target: e.target.value === "" ? null : e.target.value })}
                      />
                      <div className="field">
                        <label htmlFor={`kpi-direction-${i}`}>{t.direction}</label>
                        <select
                          id={`kpi-direction-${i}`}
                          value={m.direction}
                          onChange={(e) => change(i, { direction: e.target.value as HomeKpiBinding["direction"] })}
                        >
                          <option value="higher">{t.higher}</option>
                          <option value="lower">{t.lower}</option>
                        </select>
                      </div>
                      {!readOnly && (
                        <div className="kpi-binding-actions">
                          <Button
                            kind="ghost"
                            onClick={() => (setNotice(null), setDraft({ ...draft, metrics: draft.metrics.filter((_, j) => j !== i) }))}
                          >
                            {t.remove}
                          </Button>
                        </div>
                      )}
                    </div>
                  </fieldset>
                ))}
                {notice && <p data-testid="kpi-notice">{notice}</p>}
                {!readOnly && (
                  <div className="row">
                    <Button onClick={add}>{t.addCard}</Button>
                    <Button kind="primary" busy={busy} onClick={() => void save()}>
                      {t.save}
                    </Button>
                  </div>
                )}
              </div>
            )
          }
        </LoadView>
      </Card>
      {draft && <Preview tenantId={tenantId} revision={draft.revision} metrics={draft.metrics} approvals={approvals} />}
    </div>
  );
}
