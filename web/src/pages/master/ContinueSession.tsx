import { useEffect, useMemo, useRef } from "react";
import { deskOf, displayName } from "../../agents/roster";
import { Button } from "../../components/ui";
import { AgentDesk } from "../../desks/agent/AgentDesk";
import { isAccountChoice } from "../../desks/agent/run-route";
import { threadsTexts } from "../../desks/agent/threads-texts";
import { useDeskThreads } from "../../desks/agent/use-desk-threads";
import { salesSurfaceWords } from "../../desks/crm/sales-brief";
import { useLocale, useTexts } from "../../i18n/locale";
import { StorageKeys, useStoredValue } from "../../lib/storage";
import type { ThreadHome } from "../../lib/threads";
import { isPrivatePersonal, type Scope } from "../../shell/scope-model";
import type { Session } from "./sessions";
import { sessionTexts } from "./session-texts";

/**
 * A session continued on the board itself: the desk's own run panel, working in the session's
 * workspace and thread, with each turn kept in that workspace's list as the desk keeps it.
 */
export function ContinueSession({
  session,
  nameOf,
  onStored,
  onClose,
}: {
  session: Session;
  nameOf: (scope: Scope) => string;
  /** Told each time the workspace's list has taken a change of this thread. */
  onStored: () => void;
  onClose: () => void;
}) {
  const t = useTexts(sessionTexts);
  const th = useTexts(threadsTexts);
  const { language } = useLocale();
  const { scope, thread } = session;
  const desk = deskOf(thread.desk);
  const sealed = isPrivatePersonal(scope);
  const home = useMemo<ThreadHome>(() => ({ scopeId: scope.id, sealed }), [scope.id, sealed]);
  const threads = useDeskThreads(home, thread.desk, thread.id);
  // The same account choice as the desk's own page, so a run goes where the member sends that desk's runs.
  const [account, setAccount] = useStoredValue<string | null>(StorageKeys.yourCall(thread.desk, "account"), null, isAccountChoice);
  const company = scope.type === "company" && scope.provisioned;

  // The list's first read is what the board already shows; every later one is a stored change.
  const view = threads.view;
  const first = useRef(true);
  const told = useRef(onStored);
  told.current = onStored;
  useEffect(() => {
    if (view?.state !== "ok") return;
    if (first.current) first.current = false;
    else told.current();
  }, [view]);

  if (!desk) return null;
  const deskName = displayName(desk, language);
  return (
    <section className="stack session-continued" aria-label={t.continuing(thread.title)} data-testid="session-continued">
      <div className="row">
        <h3>{t.continuing(thread.title)}</h3>
        <span className="muted">{t.where(deskName, nameOf(scope))}</span>
        <Button kind="ghost" disabled={threads.liveId !== null} onClick={onClose}>
          {t.closeHere}
        </Button>
      </div>
      <AgentDesk
        deskSlug={thread.desk}
        recallTenantId={scope.id}
        onRunStarted={threads.started}
        account={account}
        onAccount={setAccount}
        surfaceWords={desk.canvas === "crm" ? () => salesSurfaceWords(company ? scope.id : null, language) : undefined}
        company={company}
        thread={threads.open}
        onTurnEnded={threads.ended}
      />
      {threads.saveFailed && <p role="alert">{th.notSaved}</p>}
    </section>
  );
}
