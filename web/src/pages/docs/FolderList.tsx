import { Trash2 } from "lucide-react";
import { useState } from "react";
import { Button, useConfirm } from "../../components/ui";
import { commands, type DocumentFolderGrant, type DocumentGrantAction, type DocumentGrantStatus } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { errorText, type Result } from "../../lib/ipc";
import { useFolderLabels } from "../../lib/labels/folders";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

type Texts = (typeof docsTexts)["en"];

function statusLabel(status: DocumentGrantStatus, t: Texts): string {
  return status === "active" ? t.statusActive : status === "paused" ? t.statusPaused : t.statusUnavailable;
}

/** Connecting a folder: the system's folder chooser, then the new (or already connected) folder. */
export function ConnectFolder({ scopeId, onConnected }: { scopeId: string; onConnected: () => void }) {
  const t = useTexts(docsTexts);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<{ ok: boolean; text: string } | null>(null);
  const connect = async () => {
    setBusy(true);
    setSaid(null);
    try {
      const answer = await commands.documentsPickFolder(scopeId);
      if (answer.status === "error") setSaid({ ok: false, text: t.connectFailed(answer.error) });
      else if (answer.data === null) setSaid({ ok: true, text: t.connectClosed });
      else {
        setSaid({ ok: true, text: t.connected(inertName(answer.data.name)) });
        onConnected();
      }
    } catch (e) {
      setSaid({ ok: false, text: t.connectFailed(errorText(e)) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="stack">
      <Button kind="primary" busy={busy} onClick={() => void connect()}>
        {t.connect}
      </Button>
      {said ? <p role={said.ok ? "status" : "alert"}><FailureText text={said.text} /></p> : null}
    </div>
  );
}

/** The workspace's folders: where each comes from, its state, and pause, resume or remove. */
export function FolderList({ scopeId, roots, onChanged }: { scopeId: string; roots: DocumentFolderGrant[]; onChanged: () => void }) {
  const t = useTexts(docsTexts);
  const labels = useFolderLabels();
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const confirm = useConfirm();

  const change = async (root: DocumentFolderGrant, action: DocumentGrantAction) => {
    if (action === "remove" && !(await confirm.ask({ title: t.removeConfirm(inertName(root.name)), action: t.remove }))) return;
    setBusy(root.id);
    setError(null);
    try {
      const answer: Result<null, string> = await commands.documentsChangeFolderGrant(scopeId, root.id, action);
      if (answer.status === "error") setError(answer.error);
      else onChanged();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  if (roots.length === 0) return <p className="muted">{t.noFolders}</p>;
  return (
    <div className="stack docs-folders">
      <ul className="list">
        {roots.map((root) => (
          <li key={root.id} className="list-row docs-folder" data-root-id={root.id}>
            <div className="stack docs-folder-text">
              <div className="row">
                <strong>{inertName(root.name)}</strong>
                <span className="badge">{labels.source(root.sourceKind)}</span>
                <span className={`badge docs-status-${root.status}`}>{statusLabel(root.status, t)}</span>
                {root.onlyOnThisMac ? (
                  <span className="badge docs-only-copy" title={t.onlyCopyHint}>
                    {t.onlyCopy}
                  </span>
                ) : null}
              </div>
              <span className="muted">{inertName(root.location)}</span>
              {root.githubRepo ? <span className="muted">{t.github(root.githubRepo)}</span> : null}
              <span className="muted docs-reason">{labels.reason(root.reason)}</span>
            </div>
            <div className="row">
              {root.status === "active" ? (
                <Button disabled={busy !== null} busy={busy === root.id} onClick={() => void change(root, "pause")}>
                  {t.pause}
                </Button>
              ) : null}
              {root.status === "paused" ? (
                <Button disabled={busy !== null} busy={busy === root.id} onClick={() => void change(root, "resume")}>
                  {t.resume}
                </Button>
              ) : null}
              <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="danger" disabled={busy !== null} onClick={() => void change(root, "remove")}>
                {t.remove}
              </Button>
            </div>
          </li>
        ))}
      </ul>
      {error ? <p role="alert">{t.changeFailed(error)}</p> : null}
      {confirm.dialog}
    </div>
  );
}
