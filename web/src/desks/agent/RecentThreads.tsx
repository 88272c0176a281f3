import { deskOf, displayName } from "../../agents/roster";
import { Card } from "../../components/ui";
import { useLocale, useTexts } from "../../i18n/locale";
import { formatDateTime, useFormatWhen } from "../../lib/format";
import type { ThreadsLoad, WorkThread } from "../../lib/threads";
import { threadsTexts, turnEndText } from "./threads-texts";

/**
 * The workspace's recent work threads, newest progress first, each with how its last turn ended
 * and when; choosing one opens it on its desk. A locked private list says so.
 */
export function RecentThreads({
  view,
  desk,
  openId = null,
  liveId = null,
  saveFailed = false,
  onOpen,
}: {
  view: ThreadsLoad | null;
  /** The desk the list is shown on: another desk's thread is named with its desk. */
  desk: string;
  openId?: string | null;
  liveId?: string | null;
  saveFailed?: boolean;
  onOpen?: (thread: WorkThread) => void;
}) {
  const t = useTexts(threadsTexts);
  const { language } = useLocale();
  const ago = useFormatWhen();
  const status = (thread: WorkThread) =>
    thread.id === liveId
      ? t.statusLive
      : thread.status
        ? turnEndText({ ended: thread.status, detail: thread.turns?.at(-1)?.detail ?? null }, t)
        : t.statusNone;
  return (
    <Card title={t.title}>
      {saveFailed && <p role="alert">{t.notSaved}</p>}
      {view?.state === "locked" && (
        <p className="muted" data-testid="threads-locked">
          {t.locked}
        </p>
      )}
      {view?.state === "error" && <p className="muted">{t.unavailable}</p>}
      {view?.state === "ok" &&
        (view.threads.length === 0 ? (
          <p className="muted" data-testid="threads-empty">
            {t.empty}
          </p>
        ) : (
          <ul className="plain-list" data-testid="threads">
            {view.threads.map((thread) => {
              const other = thread.desk !== desk ? deskOf(thread.desk) : undefined;
              const open = thread.id === openId && thread.desk === desk;
              return (
                <li key={thread.id} data-testid={`thread-${thread.id}`} aria-current={open ? "true" : undefined}>
                  <button
                    type="button"
                    className="link-button"
                    aria-label={t.open(thread.title)}
                    // A run at work keeps its thread on screen until it ends.
                    disabled={liveId !== null || open}
                    onClick={() => onOpen?.(thread)}
                  >
                    {thread.title}
                  </button>
                  <span className="muted">
                    {" · "}
                    {other ? `${t.onDesk(displayName(other, language))} · ` : ""}
                    <span data-testid="thread-status">{status(thread)}</span>
                    {" · "}
                    <time dateTime={thread.updatedAt} title={formatDateTime(thread.updatedAt, language)}>
                      {ago(thread.updatedAt)}
                    </time>
                    {open ? ` · ${t.opened}` : ""}
                  </span>
                </li>
              );
            })}
          </ul>
        ))}
    </Card>
  );
}
