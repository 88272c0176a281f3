import { useEffect, useState, type ReactNode } from "react";
import { Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type BrandVoiceConfig, type MarketingConfig } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import type { Result } from "../../lib/ipc";
import { useLoad, type Load } from "../../lib/use-load";
import { marketingTexts, sentence } from "./texts";

const list = (text: string) =>
  text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s.length > 0);

const BLANK_BRAND: BrandVoiceConfig = {
  enabled: false,
  voice_name: "",
  tone: [],
  banned_words: [],
  signature_phrases: [],
  no_em_dash: false,
  no_exclamation: false,
  reading_level: "",
  language: "en",
  max_words: 300,
};

/**
 * A settings card's round: the stored config read into the form, written back switched on, and
 * the outcome said under the save button.
 */
function useConfigForm<T extends { enabled?: boolean }>(
  blank: T,
  read: () => Promise<Result<T | null, string>>,
  write: (config: T) => Promise<Result<T, string>>,
  deps: readonly unknown[],
) {
  const t = useTexts(marketingTexts);
  const load = useLoad<T | null>(read, deps);
  const [form, setForm] = useState<T>(blank);
  const [status, setStatus] = useState<string | null>(null);
  useEffect(() => {
    if (load.state === "ok" && load.data) setForm(load.data);
  }, [load]);
  const save = async () => {
    const answer = await write({ ...form, enabled: true });
    if (answer.status === "error") return setStatus(sentence(answer.error));
    setForm(answer.data);
    setStatus(t.saved);
  };
  return { load, form, setForm, status, save };
}

/** The card around a config form: the read's failure in its place, else the fields, save and outcome. */
function ConfigCard({ title, round, children }: { title: string; round: { load: Load<unknown> & { retry: () => void }; status: string | null; save: () => Promise<void> }; children: ReactNode }) {
  const t = useTexts(marketingTexts);
  const c = useTexts(common);
  const { load } = round;
  if (load.state === "error") return <ErrorMessage text={sentence(load.error)} onRetry={load.retry} retryLabel={c.tryAgain} />;
  return (
    <Card title={title}>
      {children}
      <Button kind="primary" onClick={round.save} disabled={load.state !== "ok"}>
        {t.save}
      </Button>
      {round.status && <p role="status">{round.status}</p>}
    </Card>
  );
}

/** The brand voice card: six fields shown; the three it hides go back exactly as read. */
function BrandVoiceCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const round = useConfigForm<BrandVoiceConfig>(BLANK_BRAND, () => commands.brandConfigGet(tenantId), (config) => commands.brandConfigSet(tenantId, config), [tenantId]);
  const { form, setForm } = round;
  return (
    <ConfigCard title={t.brandTitle} round={round}>
      <TextField id="brand-voice" label={t.voiceName} value={form.voice_name} onChange={(e) => setForm({ ...form, voice_name: e.target.value })} />
      <TextField id="brand-tone" label={t.tone} value={(form.tone ?? []).join(", ")} onChange={(e) => setForm({ ...form, tone: list(e.target.value) })} />
      <TextField
        id="brand-banned"
        label={t.bannedWords}
        value={(form.banned_words ?? []).join(", ")}
        onChange={(e) => setForm({ ...form, banned_words: list(e.target.value) })}
      />
      <label className="row">
        <input type="checkbox" checked={form.no_em_dash} onChange={(e) => setForm({ ...form, no_em_dash: e.target.checked })} />
        {t.noEmDash}
      </label>
      <label className="row">
        <input type="checkbox" checked={form.no_exclamation} onChange={(e) => setForm({ ...form, no_exclamation: e.target.checked })} />
        {t.noExclamation}
      </label>
      <TextField id="brand-language" label={t.language} value={form.language} onChange={(e) => setForm({ ...form, language: e.target.value })} />
    </ConfigCard>
  );
}

const BLANK_SETUP: MarketingConfig = {
  enabled: true,
  channels: [],
  cadence: "weekly",
  default_platforms: [],
  window_days: 14,
  max_slots: 12,
  scheduler: "",
};

function MarketingSetupCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const round = useConfigForm<MarketingConfig>(BLANK_SETUP, () => commands.marketingConfigGet(tenantId), (config) => commands.marketingConfigSet(tenantId, config), [tenantId]);
  const { form, setForm } = round;
  return (
    <ConfigCard title={t.setupTitle} round={round}>
      <TextField id="setup-channels" label={t.channels} value={(form.channels ?? []).join(", ")} onChange={(e) => setForm({ ...form, channels: list(e.target.value) })} />
      <TextField id="setup-cadence" label={t.cadence} value={form.cadence} onChange={(e) => setForm({ ...form, cadence: e.target.value })} />
      <TextField
        id="setup-window"
        type="number"
        label={t.windowDays}
        value={form.window_days}
        onChange={(e) => setForm({ ...form, window_days: Number(e.target.value) })}
      />
      <TextField id="setup-slots" type="number" label={t.maxSlots} value={form.max_slots} onChange={(e) => setForm({ ...form, max_slots: Number(e.target.value) })} />
      <TextField id="setup-scheduler" label={t.scheduler} value={form.scheduler} onChange={(e) => setForm({ ...form, scheduler: e.target.value })} />
      {form.seat_requested_at && <p className="muted">{form.metricool_brand_id ? t.seatActive : t.seatRequested}</p>}
    </ConfigCard>
  );
}

export function SettingsTab({ tenantId }: { tenantId: string }) {
  return (
    <div className="stack">
      <BrandVoiceCard tenantId={tenantId} />
      <MarketingSetupCard tenantId={tenantId} />
    </div>
  );
}
