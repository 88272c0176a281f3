import { useEffect, useState } from "react";
import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { loadThreads, type ThreadHome, type ThreadsLoad } from "../../lib/threads";
import { threadsTexts } from "./threads-texts";

/** The workspace's recent work threads, newest progress first; a locked private list says so. */
export function RecentThreads({ home, shown }: { home: ThreadHome; shown?: ThreadsLoad | null }) {
  const t = useTexts(threadsTexts);
  const [load, setLoad] = useState<ThreadsLoad | null>(null);
  useEffect(() => {
    let live = true;
    setLoad(null);
    void loadThreads(home).then((answer) => live && setLoad(answer));
    return () => {
      live = false;
    };
  }, [home.scopeId, home.sealed]);
  // A list just written is the newest word on it.
  const view = shown ?? load;
  return (
    <Card title={t.title}>
      {view?.state === "locked" && (
        <p className="muted" data-testid="threads-locked">
          {t.locked}
        </p>
      )}
      {view?.state === "error" && <p className="muted">{t.unavailable(view.message)}</p>}
      {view?.state === "ok" &&
        (view.threads.length === 0 ? (
          <p className="muted" data-testid="threads-empty">
            {t.empty}
          </p>
        ) : (
          <ul className="plain-list" data-testid="threads">
            {view.threads.map((thread) => (
              <li key={thread.id} data-testid={`thread-${thread.id}`}>
                {thread.title}
              </li>
            ))}
          </ul>
        ))}
    </Card>
  );
}
