import { useState } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type CoachingNote } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { coachingTexts } from "./coaching-texts";

type Texts = (typeof coachingTexts)["en"];

/** Each state of the seller's Gmail in their own Claude, with the fix the member can make. */
export function mailStateText(state: string, t: Texts): string {
  switch (state) {
    case "connected":
      return t.connected;
    case "reconnect":
      return t.reconnect;
    case "not_connected":
      return t.notConnected;
    case "not_signed_in":
      return t.notSignedIn;
    case "not_granted":
      return t.notGranted;
    default:
      return t.unavailable;
  }
}

/** Newest first by `savedAt`; equal ones keep their order. */
export function newestFirst(notes: CoachingNote[]): CoachingNote[] {
  return [...notes].sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
}

function MailRow({ tenantId, accountId }: { tenantId: string; accountId: string | null }) {
  const t = useTexts(coachingTexts);
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmEmailConnection(tenantId, accountId), [tenantId, accountId, attempt]);
  return (
    <section className="stack" aria-label={t.mailTitle}>
      <h3>{t.mailTitle}</h3>
      {load.state === "loading" && <p className="muted">{t.checking}</p>}
      {load.state === "error" && <p role="alert">{load.error}</p>}
      {load.state === "ok" && <p role="status" data-state={load.data.state}>{mailStateText(load.data.state, t)}</p>}
      <Button onClick={() => setAttempt(attempt + 1)}>{t.checkAgain}</Button>
    </section>
  );
}

/** The Coaching tab: whether the coach can read the seller's mail, and the notes kept on deals. */
export function CoachingTab({ tenantId, accountId = null }: { tenantId: string; accountId?: string | null }) {
  const t = useTexts(coachingTexts);
  const c = useTexts(common);
  const [attempt, setAttempt] = useState(0);
  const notes = useLoad(() => commands.crmCoachingNotes(tenantId), [tenantId, attempt]);
  return (
    <div className="stack">
      <MailRow tenantId={tenantId} accountId={accountId} />
      <section className="stack" aria-label={t.notesTitle}>
        <h3>{t.notesTitle}</h3>
        {notes.state === "loading" && <Skeleton lines={2} label={c.loading} />}
        {notes.state === "error" && <ErrorMessage text={notes.error} onRetry={() => setAttempt(attempt + 1)} retryLabel={c.tryAgain} />}
        {notes.state === "ok" &&
          (notes.data.length === 0 ? (
            <p className="muted">{t.notesEmpty}</p>
          ) : (
            <ul className="list">
              {newestFirst(notes.data).map((note) => (
                <li key={note.noteId} className="list-row stack">
                  <span className="muted">
                    {t.onDeal(note.dealId)} · {note.sourceAt ?? note.savedAt.slice(0, 10)}
                  </span>
                  {note.notes.map((point, i) => (
                    <span key={i}>
                      {point.text}
                      {point.quote ? <span className="quote"> {t.quoting(point.quote)}</span> : null}
                    </span>
                  ))}
                </li>
              ))}
            </ul>
          ))}
      </section>
    </div>
  );
}
