import { useState } from "react";
import { Button } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { call, errorText } from "../../lib/ipc";
import { useFormatDateTime } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { StatusCard } from "./StatusCard";
import { journalSyncTexts } from "./syncs-texts";

export type JournalSyncStatus = {
  enabled: boolean;
  last_synced_at: string | null;
  last_pushed: number;
  last_too_long: number;
  last_not_downloaded: number;
  last_cut_off: number;
  roots: string[];
};

/** The journal sync switch, Sync now, the last run and the folders it reads (names only). */
export function JournalSyncSection() {
  const t = useTexts(journalSyncTexts);
  const formatDateTime = useFormatDateTime();
  const [attempt, setAttempt] = useState(0);
  const status = useLoad(() => call<JournalSyncStatus>("journal_sync_status"), [attempt]);
  const [override, setOverride] = useState<JournalSyncStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = async (cmd: string, args?: Record<string, unknown>) => {
    setBusy(true);
    setError(null);
    const answer = await call<JournalSyncStatus>(cmd, args).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setBusy(false);
    if (answer.status === "ok") setOverride(answer.data);
    else setError(answer.error);
  };
  return (
    <StatusCard title={t.title} intro={t.intro} status={status} retry={() => setAttempt((n) => n + 1)} override={override} error={error}>
      {(s) => {
        return (
          <div className="stack" data-testid="journal-sync">
            <label className="choice">
              <input
                type="checkbox"
                checked={s.enabled}
                disabled={busy}
                onChange={(e) => void act("journal_sync_set_enabled", { enabled: e.target.checked })}
              />{" "}
              {t.switchLabel}
            </label>
            <p>{s.last_synced_at ? t.lastRun(formatDateTime(s.last_synced_at), s.last_pushed) : t.never}</p>
            {s.last_too_long > 0 && <p>{t.tooLong(s.last_too_long)}</p>}
            {s.last_cut_off > 0 && <p>{t.cutOff(s.last_cut_off)}</p>}
            <p data-testid="journal-sync-folders">{s.roots.length ? t.folders(s.roots.join(", ")) : t.noFolders}</p>
            {s.enabled && (
              <Button busy={busy} onClick={() => void act("journal_sync_sync_now")}>
                {t.syncNow}
              </Button>
            )}
          </div>
        );
      }}
    </StatusCard>
  );
}
