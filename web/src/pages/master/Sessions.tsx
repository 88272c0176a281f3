import { useState } from "react";
import { deskOf, displayName } from "../../agents/roster";
import { Button, Card, DeskPortrait } from "../../components/ui";
import { ThreadView } from "../../desks/agent/ThreadView";
import { endedText, threadsTexts } from "../../desks/agent/threads-texts";
import { useLocale, useTexts } from "../../i18n/locale";
import { formatDateTime } from "../../lib/format";
import { useLoad, settleBare } from "../../lib/use-load";
import type { Scope } from "../../shell/scope-model";
import { LoadView } from "../parts";
import { ContinueSession } from "./ContinueSession";
import { MarkdownView } from "../docs/MarkdownView";
import { answerExcerpt, evidenceOf, loadSessions, type Session } from "./sessions";
import { sessionTexts } from "./session-texts";

function SessionRow({
  session,
  nameOf,
  onContinue,
  onContinueHere,
  here,
}: {
  session: Session;
  nameOf: (scope: Scope) => string;
  onContinue: (session: Session) => void;
  onContinueHere: (session: Session) => void;
  /** The session is the one continued on the board. */
  here: boolean;
}) {
  const t = useTexts(sessionTexts);
  const th = useTexts(threadsTexts);
  const { language } = useLocale();
  const [open, setOpen] = useState(false);
  const { thread, scope } = session;
  const desk = deskOf(thread.desk);
  const deskName = desk ? displayName(desk, language) : thread.desk;
  const turns = thread.turns ?? [];
  const evidence = evidenceOf(turns);
  return (
    <li className="stack session-row" data-testid="session">
      <div className="session-head">
        {desk && <DeskPortrait desk={desk} size="small" />}
        <div>
          <strong>{thread.title}</strong>{" "}
          <span className="muted">
            {t.where(deskName, nameOf(scope))} · {thread.status ? endedText(thread.status, th) : th.statusNone} ·{" "}
            <time dateTime={thread.updatedAt}>{formatDateTime(thread.updatedAt, language)}</time>
          </span>
        </div>
      </div>
      <p className="muted">{turns.length === 0 ? t.noTurns : t.evidence(evidence.turns, evidence.toolsDone, evidence.sources)}</p>
      {evidence.lastAnswer !== null && !open && (
        <div className="session-answer" aria-label={t.lastAnswer} role="group">
          <MarkdownView text={answerExcerpt(evidence.lastAnswer)} rawHtml="text" />
        </div>
      )}
      <div className="row">
        {turns.length > 0 && (
          <Button kind="ghost" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {open ? t.hide : t.show(thread.title)}
          </Button>
        )}
        {desk && (
          <Button kind={here ? "ghost" : "primary"} aria-pressed={here} onClick={() => onContinueHere(session)}>
            {t.continueHere(thread.title)}
          </Button>
        )}
        {desk && <Button onClick={() => onContinue(session)}>{t.continueOnDesk(deskName)}</Button>}
      </div>
      {open && <ThreadView turns={turns} />}
    </li>
  );
}

const sameSession = (a: Session, b: Session | null) => b !== null && a.scope.id === b.scope.id && a.thread.id === b.thread.id;

/**
 * The member's sessions across workspaces, newest first, each with what it produced; one of them
 * can be continued here, and the list is read again as its turns are kept.
 */
export function Sessions({
  scopes,
  nameOf,
  onContinue,
  refresh = 0,
}: {
  scopes: Scope[];
  nameOf: (scope: Scope) => string;
  /** Opens the session on its own desk in its own workspace. */
  onContinue: (session: Session) => void;
  refresh?: number;
}) {
  const t = useTexts(sessionTexts);
  const [here, setHere] = useState<Session | null>(null);
  const [stored, setStored] = useState(0);
  const key = [...scopes.map((s) => s.id), refresh, stored].join(",");
  const load = useLoad(() => settleBare(() => loadSessions(scopes)), [key]);
  return (
    <Card title={t.title}>
      <p className="muted">{t.body}</p>
      <LoadView load={load}>
        {(across) => (
          <div className="stack">
            {across.sessions.length === 0 ? (
              <p className="muted">{t.empty}</p>
            ) : (
              <ul className="plain-list" data-testid="sessions">
                {across.sessions.map((s) => (
                  <SessionRow
                    key={`${s.scope.id}/${s.thread.id}`}
                    session={s}
                    nameOf={nameOf}
                    onContinue={onContinue}
                    onContinueHere={setHere}
                    here={sameSession(s, here)}
                  />
                ))}
              </ul>
            )}
            {across.locked.map((s) => (
              <p key={s.id} className="muted">
                {t.locked(nameOf(s))}
              </p>
            ))}
            {across.unreadable.map((s) => (
              <p key={s.id} className="muted">
                {t.unreadable(nameOf(s))}
              </p>
            ))}
          </div>
        )}
      </LoadView>
      {/* Outside the list, so that reading the list again never takes a running session away. */}
      {here && (
        <ContinueSession
          key={`${here.scope.id}/${here.thread.id}`}
          session={here}
          nameOf={nameOf}
          onStored={() => setStored((n) => n + 1)}
          onClose={() => setHere(null)}
        />
      )}
    </Card>
  );
}
