import { useState } from "react";
import { Button } from "../../components/ui";
import { commands, type DocumentEntry } from "../../generated/commands";
import { useUnsavedChangesGuard } from "../../guard/navigation-guard";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { MarkdownView } from "./MarkdownView";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

type Notice = { kind: "saved" } | { kind: "read_only" } | { kind: "too_large" } | { kind: "failed"; message: string };
type Conflict = { disk: string } | { diskError: string };

/** The disk's current text of a note, read through the preview (the only read the page has). */
async function readDisk(scopeId: string, entry: DocumentEntry): Promise<Conflict> {
  try {
    const answer = await commands.documentsPreview(scopeId, entry.rootId, entry.relativePath);
    if (answer.status === "error") return { diskError: answer.error };
    const { kind, content, truncated } = answer.data;
    if (kind !== "markdown" || content === null || truncated) return { diskError: kind };
    return { disk: content };
  } catch (e) {
    return { diskError: errorText(e) };
  }
}

/**
 * A Markdown note shown formatted and edited in place. A save names the text the edit started
 * from; when the disk no longer holds it nothing is written, and the disk's text is shown beside
 * the edit so the member chooses which one stays.
 */
export function NoteEditor({ scopeId, entry, text }: { scopeId: string; entry: DocumentEntry; text: string }) {
  const t = useTexts(docsTexts);
  const [opened, setOpened] = useState(text);
  const [draft, setDraft] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  // Leaving the page (or choosing another document) with an unsaved edit asks first.
  useUnsavedChangesGuard(`docs-note-${entry.id}`, draft !== null && draft !== opened, undefined, 0, t.noteLost(inertName(entry.name)));

  const save = async (contents: string, base: string) => {
    setBusy(true);
    setNotice(null);
    try {
      const answer = await commands.documentsWrite(scopeId, entry.rootId, entry.relativePath, contents, base);
      if (answer.status === "error") return setNotice({ kind: "failed", message: answer.error });
      switch (answer.data) {
        case "saved":
          setOpened(contents);
          setDraft(null);
          setConflict(null);
          return setNotice({ kind: "saved" });
        case "conflict":
          return setConflict(await readDisk(scopeId, entry));
        case "read_only":
        case "too_large":
          return setNotice({ kind: answer.data });
      }
    } catch (e) {
      setNotice({ kind: "failed", message: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  const noticeView = notice ? (
    notice.kind === "saved" ? (
      <p role="status">{t.saved}</p>
    ) : (
      <p role="alert">{notice.kind === "read_only" ? t.readOnly : notice.kind === "too_large" ? t.tooLarge : t.saveFailed(notice.message)}</p>
    )
  ) : null;

  if (draft === null)
    return (
      <div className="stack docs-note">
        <div className="row">
          <Button onClick={() => (setDraft(opened), setNotice(null))}>{t.edit}</Button>
        </div>
        {noticeView}
        <MarkdownView text={opened} />
      </div>
    );

  const editor = (
    <textarea
      className="docs-note-editor"
      aria-label={t.noteField(inertName(entry.name))}
      value={draft}
      spellCheck
      onChange={(e) => setDraft(e.target.value)}
    />
  );

  return (
    <div className="stack docs-note">
      {conflict ? (
        <>
          <p role="alert">{t.conflict}</p>
          <div className="docs-conflict">
            <section aria-label={t.onDisk}>
              <h4>{t.onDisk}</h4>
              {"disk" in conflict ? <pre className="docs-text">{conflict.disk}</pre> : <p role="alert">{t.diskUnread(conflict.diskError)}</p>}
            </section>
            <section aria-label={t.yourEdit}>
              <h4>{t.yourEdit}</h4>
              {editor}
            </section>
          </div>
          {"disk" in conflict ? (
            <div className="row">
              <Button kind="primary" busy={busy} onClick={() => void save(draft, conflict.disk)}>
                {t.keepMine}
              </Button>
              <Button
                disabled={busy}
                onClick={() => {
                  setOpened(conflict.disk);
                  setDraft(conflict.disk);
                  setConflict(null);
                }}
              >
                {t.takeDisk}
              </Button>
            </div>
          ) : (
            <div className="row">
              <Button onClick={() => (setDraft(null), setConflict(null))}>{t.cancelEdit}</Button>
            </div>
          )}
        </>
      ) : (
        <>
          {editor}
          <div className="row">
            <Button kind="primary" busy={busy} onClick={() => void save(draft, opened)}>
              {t.save}
            </Button>
            <Button disabled={busy} onClick={() => (setDraft(null), setNotice(null))}>
              {t.cancelEdit}
            </Button>
          </div>
        </>
      )}
      {noticeView}
    </div>
  );
}
