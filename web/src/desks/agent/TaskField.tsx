import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { commands, type WorkspaceFilesReply } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { insertMention, matchFiles, mentionAt, type Mention } from "./mention";
import { mentionTexts } from "./mention-texts";
import { settled } from "../../lib/settled";
import { agentDeskTexts } from "./texts";
import { TASK_FIELD_ID } from "../../shell/SkipToTask";

type Listing = { folder: string; state: "loading" } | { folder: string; state: "ok"; reply: WorkspaceFilesReply } | { folder: string; state: "failed" };

/**
 * The task box. Typing "@" opens a menu of the folder's files (read when the menu first opens for
 * a folder); choosing one puts its path in the task.
 */
export function TaskField({
  value,
  onChange,
  folder,
  scopeId,
  deskSlug,
}: {
  value: string;
  onChange: (value: string) => void;
  folder: string;
  scopeId: string | null;
  deskSlug: string;
}) {
  const t = useTexts(agentDeskTexts);
  const m = useTexts(mentionTexts);
  const box = useRef<HTMLTextAreaElement>(null);
  const [mention, setMention] = useState<Mention | null>(null);
  const [active, setActive] = useState(0);
  const [listing, setListing] = useState<Listing | null>(null);
  const root = folder.trim();

  // Arriving on a desk puts the keyboard in its task. Again once the frame has settled: a palette
  // that led here hands the focus back to where it was opened when it closes.
  useEffect(() => {
    box.current?.focus();
    const again = window.setTimeout(() => box.current?.focus(), 0);
    return () => window.clearTimeout(again);
  }, []);

  const list = (forFolder: string) => {
    if (forFolder === "" || listing?.folder === forFolder) return;
    setListing({ folder: forFolder, state: "loading" });
    void settled(() => commands.workspaceFiles(scopeId ?? "", deskSlug, forFolder)).then((answer) =>
      setListing((now) =>
        now?.folder !== forFolder ? now : answer.status === "ok" ? { folder: forFolder, state: "ok", reply: answer.data } : { folder: forFolder, state: "failed" },
      ),
    );
  };

  const track = (text: string, caret: number) => {
    const found = mentionAt(text, caret);
    setMention(found);
    setActive(0);
    if (found) list(root);
  };

  const current = listing?.folder === root ? listing : null;
  const files = current?.state === "ok" && current.reply.kind === "listed" ? matchFiles(current.reply.files, mention?.query ?? "") : [];

  const choose = (path: string) => {
    const el = box.current;
    if (!mention || !el) return;
    const next = insertMention(value, mention, el.selectionStart ?? value.length, path);
    onChange(next.text);
    setMention(null);
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(next.caret, next.caret);
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter sends the task; Shift+Enter adds a line. A word still being composed is not sent.
    if (!mention && e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      e.currentTarget.form?.requestSubmit();
      return;
    }
    if (!mention) return;
    if (e.key === "Escape") {
      e.preventDefault();
      setMention(null);
    } else if (files.length > 0 && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      setActive((i) => (i + (e.key === "ArrowDown" ? 1 : files.length - 1)) % files.length);
    } else if (files.length > 0 && (e.key === "Enter" || e.key === "Tab")) {
      e.preventDefault();
      choose(files[Math.min(active, files.length - 1)]);
    }
  };

  const note =
    root === ""
      ? m.noFolder
      : !current || current.state === "loading"
        ? m.loading
        : current.state === "failed"
          ? m.failed
          : current.reply.kind === "folder_not_held"
            ? m.notHeld
            : files.length === 0
              ? m.noMatch(mention?.query ?? "")
              : null;

  return (
    <div className="task-field">
      <label>
        {t.task}
        <textarea
          ref={box}
          id={TASK_FIELD_ID}
          value={value}
          rows={3}
          aria-describedby="agent-task-hint"
          aria-controls={mention ? "agent-mention-menu" : undefined}
          onChange={(e) => {
            onChange(e.target.value);
            track(e.target.value, e.target.selectionStart ?? e.target.value.length);
          }}
          onKeyDown={onKeyDown}
          // The menu closes a moment after the field loses the keyboard (a click on it lands first),
          // unless the field has it again by then: a blur just before typing must not close what
          // the typing opened.
          onBlur={() => setTimeout(() => document.activeElement !== box.current && setMention(null), 150)}
        />
      </label>
      <p className="field-hint" id="agent-task-hint">
        {t.sendHint} {m.hint}
      </p>
      {mention ? (
        <div className="mention-menu">
          {files.length > 0 ? (
            <ul role="listbox" id="agent-mention-menu" aria-label={m.menu}>
              {files.map((file, i) => (
                <li
                  key={file}
                  role="option"
                  aria-selected={i === active}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(file);
                  }}
                >
                  {file}
                </li>
              ))}
            </ul>
          ) : null}
          {note !== null ? <p className="muted" role="status">{note}</p> : null}
        </div>
      ) : null}
    </div>
  );
}
