import { Trash2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { call, errorText } from "../../lib/ipc";
import { useFormatDateTime } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { useScope } from "../../shell/scope";
import { PRIVATE_PLACEHOLDER_ID } from "../../shell/scope-model";
import { StatusCard } from "./StatusCard";
import { notesFolderTexts } from "./syncs-texts";

export type NotesFolderStatus = {
  enabled: boolean;
  locked: boolean;
  folder: string | null;
  last_synced_at: string | null;
  notes_sent: number;
  removable: boolean;
};
type Preview = { notes: number; skipped: number };
type Grant = { id: string; name: string; status: string };
type Catalog = { roots: Grant[] };

/** The notes folder of one personal brain: choose a granted folder, preview, enable, sync, stop. */
export function NotesFolderSection({ scopeId }: { scopeId: string }) {
  const t = useTexts(notesFolderTexts);
  const formatDateTime = useFormatDateTime();
  const [attempt, setAttempt] = useState(0);
  const status = useLoad(() => call<NotesFolderStatus>("notes_folder_status", { scopeId }), [scopeId, attempt]);
  const grants = useLoad(() => call<Catalog>("documents_list", { scopeId }), [scopeId]);
  const [override, setOverride] = useState<NotesFolderStatus | null>(null);
  const [choice, setChoice] = useState<string>("");
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async <T,>(cmd: string, args: Record<string, unknown>, done: (data: T) => void) => {
    setBusy(true);
    setError(null);
    const answer = await call<T>(cmd, { scopeId, ...args }).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setBusy(false);
    if (answer.status === "ok") done(answer.data);
    else setError(answer.error);
  };
  const apply = (s: NotesFolderStatus) => {
    setOverride(s);
    setPreview(null);
  };
  const active = grants.state === "ok" ? grants.data.roots.filter((g) => g.status === "active") : [];
  const picked = choice || active[0]?.id || "";

  return (
    <StatusCard title={t.title} intro={t.intro} status={status} retry={() => setAttempt((n) => n + 1)} override={override} error={error}>
      {(s) => {
        if (s.locked) return <p data-testid="notes-folder-locked">{t.locked}</p>;
        if (s.enabled)
          return (
            <div className="stack" data-testid="notes-folder-on">
              <p>{s.folder ? t.syncing(s.folder) : t.unavailable}</p>
              <p>{s.last_synced_at ? t.lastSynced(formatDateTime(s.last_synced_at), s.notes_sent) : t.never}</p>
              <div className="row">
                <Button busy={busy} onClick={() => void run("notes_folder_sync_now", {}, apply)}>{t.syncNow}</Button>
                <Button kind="ghost" busy={busy} onClick={() => void run("notes_folder_disable", { removeSent: false }, apply)}>
                  {t.stop}
                </Button>
                <Button kind="ghost" busy={busy} onClick={() => void run("notes_folder_disable", { removeSent: true }, apply)}>
                  {t.stopAndRemove}
                </Button>
              </div>
            </div>
          );
        return (
          <div className="stack" data-testid="notes-folder-off">
            {s.removable && (
              <p>
                {t.removable}{" "}
                <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="ghost" busy={busy} onClick={() => void run("notes_folder_disable", { removeSent: true }, apply)}>
                  {t.remove}
                </Button>
              </p>
            )}
            {active.length === 0 ? (
              <p>{t.noGrants}</p>
            ) : (
              <>
                <label>
                  {t.pick}{" "}
                  <select value={picked} onChange={(e) => { setChoice(e.target.value); setPreview(null); }}>
                    {active.map((g) => (
                      <option key={g.id} value={g.id}>{g.name}</option>
                    ))}
                  </select>
                </label>
                {preview && <p data-testid="notes-folder-preview">{t.previewed(preview.notes, preview.skipped)}</p>}
                <div className="row">
                  <Button kind="ghost" busy={busy} onClick={() => void run<Preview>("notes_folder_preview", { grantId: picked }, setPreview)}>
                    {t.preview}
                  </Button>
                  <Button busy={busy} onClick={() => void run("notes_folder_enable", { grantId: picked }, apply)}>{t.enable}</Button>
                </div>
              </>
            )}
          </div>
        );
      }}
    </StatusCard>
  );
}

/** The section for the member's personal brain, when this computer has one. */
export function PersonalNotesFolderSection() {
  const { scopes } = useScope();
  const personal = scopes.find((s) => s.type === "personal" && s.provisioned && s.id !== PRIVATE_PLACEHOLDER_ID);
  return personal ? <NotesFolderSection scopeId={personal.id} /> : null;
}
