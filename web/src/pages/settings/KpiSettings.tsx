import { useEffect, useState } from "react";
import { Banner, Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type HomeKpiBinding, type HomeKpiConfig } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { KpiCards } from "../home/CommandCentre";
import { LoadView } from "../parts";
import { kpiSettingsTexts } from "./kpi-texts";

const LIMIT = 5;
const UNITS = ["number", "percent", "usd", "cop", "eur", "days", "hours"] as const;
const PERIODS = ["current", "daily", "weekly", "monthly", "quarterly"] as const;

function blankCard(index: number): HomeKpiBinding {
  return {
    id: `metric-${index + 1}`,
    label: "",
    source: "observation_api",
    metric: "value",
    unit: "number",
    period: "current",
    target: null,
    direction: "higher",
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

function Preview({ tenantId, revision }: { tenantId: string; revision: number }) {
  const t = useTexts(kpiSettingsTexts);
  const load = useLoad(() => commands.homeCommandCenter(tenantId, null, 1), [tenantId, revision]);
  return (
    <Card title={t.preview}>
      <LoadView load={load}>{(home) => <KpiCards section={home.kpis} />}</LoadView>
    </Card>
  );
}

export function KpiEditor({ tenantId }: { tenantId: string }) {
  const t = useTexts(kpiSettingsTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.homeKpiConfigGet(tenantId), [tenantId]);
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
  const readOnly = kind === "forbidden" || kind === "ended";
  const change = (i: number, patch: Partial<HomeKpiBinding>) =>
    setDraft((d) => (d ? { ...d, metrics: d.metrics.map((m, j) => (j === i ? { ...m, ...patch } : m)) } : d));
  const add = () => {
    if (!draft) return;
    if (draft.metrics.length >= LIMIT) return setNotice(t.limitReached);
    setNotice(null);
    setDraft({ ...draft, metrics: [...draft.metrics, blankCard(draft.metrics.length)] });
  };
  const save = async () => {
    if (!draft) return;
    setBusy(true);
    setError(null);
    const answer = await commands.homeKpiConfigPut(tenantId, draft);
    setBusy(false);
    if (answer.status === "ok") {
      setDraft(answer.data);
      setKind(null);
      setNotice(t.saved);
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
                {kind === "ended" && <Banner tone="warning" title={t.accessEnded} />}
                {kind === "other" && error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
                {draft.metrics.length === 0 && <p className="muted">{t.empty}</p>}
                {draft.metrics.map((m, i) => (
                  <fieldset key={i} className="stack" disabled={readOnly} data-testid={`kpi-card-${i}`}>
                    <TextField id={`kpi-id-${i}`} label={t.id} value={m.id} onChange={(e) => change(i, { id: e.target.value })} />
                    <TextField
                      id={`kpi-label-${i}`}
                      label={t.label}
                      value={m.label}
                      onChange={(e) => change(i, { label: e.target.value })}
                    />
                    <label>
                      {t.unit}{" "}
                      <select value={m.unit} onChange={(e) => change(i, { unit: e.target.value as HomeKpiBinding["unit"] })}>
                        {UNITS.map((u) => (
                          <option key={u}>{u}</option>
                        ))}
                      </select>
                    </label>
                    <label>
                      {t.period}{" "}
                      <select
                        value={m.period}
                        onChange={(e) => change(i, { period: e.target.value as HomeKpiBinding["period"] })}
                      >
                        {PERIODS.map((p) => (
                          <option key={p}>{p}</option>
                        ))}
                      </select>
                    </label>
                    <TextField
                      id={`kpi-target-${i}`}
                      label={t.target}
                      value={m.target ?? ""}
                      onChange={(e) => change(i, { target: e.target.value === "" ? null : e.target.value })}
                    />
                    <label>
                      {t.direction}{" "}
                      <select
                        value={m.direction}
                        onChange={(e) => change(i, { direction: e.target.value as HomeKpiBinding["direction"] })}
                      >
                        <option value="higher">{t.higher}</option>
                        <option value="lower">{t.lower}</option>
                      </select>
                    </label>
                    <Button
                      kind="ghost"
                      onClick={() => (setNotice(null), setDraft({ ...draft, metrics: draft.metrics.filter((_, j) => j !== i) }))}
                    >
                      {t.remove}
                    </Button>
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
      {draft && <Preview tenantId={tenantId} revision={draft.revision} />}
    </div>
  );
}
