import { useState } from "react";
import { Button } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { folderTexts } from "./folder-texts";
import { agentDeskTexts } from "./texts";

/** The last part of a folder's path, what a person calls the folder. */
export function folderName(path: string): string {
  const parts = path.trim().replace(/\/+$/, "").split("/");
  return parts[parts.length - 1] || path.trim();
}

/**
 * The folder a run works in: picked with the system's chooser first, or the desk's own folder;
 * a typed path stays possible behind a secondary control. A closed chooser keeps the folder.
 */
/** A desk's own folder is named after the desk and a 16-digit hash of its workspace. */
export function isOwnFolder(path: string, deskSlug: string): boolean {
  const name = path.replace(/\/+$/, "").split("/").pop() ?? "";
  return name.length === deskSlug.length + 17 && name.startsWith(`${deskSlug}-`) && /^[0-9a-f]{16}$/.test(name.slice(deskSlug.length + 1));
}

export function FolderPicker({
  folder,
  onFolder,
  busy,
  recallTenantId,
  deskSlug,
}: {
  folder: string;
  onFolder: (folder: string) => void;
  busy: boolean;
  recallTenantId: string | null;
  deskSlug: string;
}) {
  const t = useTexts(agentDeskTexts);
  const f = useTexts(folderTexts);
  const [typing, setTyping] = useState(false);
  const [note, setNote] = useState<string | null>(null);

  const takeOwnFolder = async () => {
    if (!recallTenantId) return;
    setNote(null);
    const answer = await commands.teammateWorkspaceDir(recallTenantId, deskSlug).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") return setNote(answer.error);
    onFolder(answer.data);
  };
  const chooseFolder = async () => {
    setNote(null);
    const answer = await commands.teammateWorkspacePickFolder().catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") return setNote(answer.error);
    if (answer.data !== null) onFolder(answer.data);
  };

  const chosen = folder.trim();
  return (
    <fieldset className="stack folder-picker">
      <legend>{f.where}</legend>
      <div className="row">
        <Button kind="primary" onClick={() => void chooseFolder()} disabled={busy}>
          {t.chooseFolder}
        </Button>
        {recallTenantId && (
          <Button onClick={() => void takeOwnFolder()} disabled={busy}>
            {t.ownFolder}
          </Button>
        )}
      </div>
      {chosen === "" ? (
        <p className="muted">{f.none}</p>
      ) : (
        <p className="folder-chosen" title={chosen}>
          {isOwnFolder(chosen, deskSlug) ? (
            // Its name is the desk and a hash of the workspace: nothing a member would recognise.
            <strong>{f.ownChosen}</strong>
          ) : (
            <>
              <strong>{f.chosen(folderName(chosen))}</strong> <span className="muted">{chosen}</span>
            </>
          )}
        </p>
      )}
      {note && <p role="alert">{note}</p>}
      <button type="button" className="link-button" aria-expanded={typing} onClick={() => setTyping(!typing)}>
        {typing ? f.hideTypedPath : f.typePath}
      </button>
      {typing ? (
        <>
          <label>
            {t.folder}
            <input value={folder} onChange={(e) => onFolder(e.target.value)} aria-describedby="agent-folder-hint" disabled={busy} />
          </label>
          <p className="field-hint" id="agent-folder-hint">
            {t.folderHint}
          </p>
        </>
      ) : null}
    </fieldset>
  );
}
