import { useState } from "react";
import { Button, Card } from "../../components/ui";
import { commands, type FootprintStatus } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { localeTag } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { settled } from "../../lib/settled";
import { LoadView } from "../parts";
import { footprintTexts } from "./footprint-texts";

const MB = 1_048_576;
// A cap this large means no cap: the back end saturates an unlimited setting.
const UNLIMITED = 2 ** 53;

/** Bytes as the member reads them: megabytes (or gigabytes past 10 GB), in her language. */
export function formatBytes(bytes: number, tag: string): string {
  const big = bytes >= 10 * 1024 * MB;
  const value = big ? bytes / (1024 * MB) : bytes / MB;
  const unit = big ? "gigabyte" : "megabyte";
  const digits = value < 10 && value > 0 ? 1 : 0;
  return new Intl.NumberFormat(tag, { style: "unit", unit, maximumFractionDigits: digits }).format(value);
}

function useBytes(): (bytes: number) => string {
  const { language } = useLocale();
  const tag = localeTag(language);
  return (bytes) => (bytes >= UNLIMITED ? "∞" : formatBytes(bytes, tag));
}

function DiskView({ initial }: { initial: FootprintStatus }) {
  const t = useTexts(footprintTexts);
  const bytes = useBytes();
  const [status, setStatus] = useState(initial);
  const [clearing, setClearing] = useState(false);
  const [note, setNote] = useState<{ kind: "cleared"; freed: number } | { kind: "failed" } | null>(null);

  const clear = async () => {
    if (clearing) return;
    setClearing(true);
    setNote(null);
    const answer = await settled(() => commands.footprintClearCache());
    setClearing(false);
    if (answer.status === "error") return setNote({ kind: "failed" });
    setNote({ kind: "cleared", freed: Math.max(0, status.cache_bytes - answer.data.cache_bytes) });
    setStatus(answer.data);
  };

  return (
    <div className="stack" data-testid="footprint-disk">
      <p>{t.appData(bytes(status.app_data_bytes), bytes(status.app_data_cap_bytes))}</p>
      <p>{t.cache(bytes(status.cache_bytes), bytes(status.cache_cap_bytes))}</p>
      <p>{t.agentCache(bytes(status.agent_cache_bytes), bytes(status.agent_cache_cap_bytes))}</p>
      <p className="muted">{status.free_disk_bytes === null ? t.freeDiskUnknown : t.freeDisk(bytes(status.free_disk_bytes))}</p>
      {status.app_data_over_cap ? <p role="alert">{t.appDataOver}</p> : status.app_data_warn ? <p role="note">{t.appDataWarn}</p> : null}
      {status.cache_over_cap ? <p role="note">{t.cacheOver}</p> : status.cache_warn ? <p role="note">{t.cacheWarn}</p> : null}
      {status.app_data_in_cloud_sync ? <p role="note">{t.cloudSync(status.app_data_in_cloud_sync)}</p> : null}
      <div className="row">
        <Button busy={clearing} onClick={() => void clear()}>
          {clearing ? t.clearing : t.clear}
        </Button>
      </div>
      {note?.kind === "cleared" ? <p role="status">{t.cleared(bytes(note.freed))}</p> : null}
      {note?.kind === "failed" ? (
        <p className="field-error" role="alert">
          {t.clearFailed}
        </p>
      ) : null}
    </div>
  );
}

function ToolServerMemory() {
  const t = useTexts(footprintTexts);
  const bytes = useBytes();
  const load = useLoad(() => commands.footprintMcpStatus(), []);
  const shown = load.state === "error" ? { ...load, error: t.failed } : load;
  return (
    <LoadView load={shown}>
      {(m) => (
        <div className="stack" data-testid="footprint-tool-servers">
          <p>{t.toolServers(m.process_count, bytes(m.rss_bytes), bytes(m.rss_budget_bytes))}</p>
          {m.over_budget ? <p role="note">{t.toolServersOver}</p> : m.warn ? <p role="note">{t.toolServersWarn}</p> : null}
          {m.orphan_count > 0 ? <p className="muted">{t.orphans(m.orphan_count)}</p> : null}
        </div>
      )}
    </LoadView>
  );
}

/** What Velmoria keeps on this disk and holds in memory for tool servers, and the cache's clearing. */
export function FootprintSection() {
  const t = useTexts(footprintTexts);
  const disk = useLoad(() => commands.footprintStatus(), []);
  const shown = disk.state === "error" ? { ...disk, error: t.failed } : disk;
  return (
    <section id="settings-footprint">
      <Card title={t.title}>
        <div className="stack">
          <LoadView load={shown}>{(status) => <DiskView initial={status} />}</LoadView>
          <ToolServerMemory />
        </div>
      </Card>
    </section>
  );
}
