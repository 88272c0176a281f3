import { useState } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type CoachingNote, type CrmContact, type CrmDeal, type CrmSnapshot } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { BroadcastEvents, useBroadcast } from "../../lib/events";
import { coachingTexts } from "./coaching-texts";
import { refusalSentence } from "./sales-model";
import { SalesDeskOff, deskIsOff } from "./SalesDeskOff";
import { FailureText } from "../../components/FailureText";

type Texts = (typeof coachingTexts)["en"];

/** Where the member's own Claude keeps its connectors. */
export const CLAUDE_CONNECTORS_URL = "https://claude.ai/settings/connectors";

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

export type MailFix = "connectors" | "claude-section" | "grants" | null;

/** Where a state is mended: in Claude's own connector settings, or in Connect's Claude section. */
export function mailFix(state: string): MailFix {
  switch (state) {
    case "connected":
      return null;
    case "reconnect":
    case "not_connected":
      return "connectors";
    case "not_granted":
      return "grants";
    default:
      return "claude-section";
  }
}

/** Newest first by `savedAt`; equal ones keep their order. */
export function newestFirst(notes: CoachingNote[]): CoachingNote[] {
  return [...notes].sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
}

/** One conversation the coach can be asked to review: a client contact, on a deal when it has one. */
export type ReviewTarget = { contact: CrmContact; deal: CrmDeal | null };

/**
 * The contacts with an address the coach can look the mail up by: each deal's own, in the deal's
 * order, then those on no deal.
 */
export function reviewTargets(snapshot: Pick<CrmSnapshot, "contacts" | "deals">): ReviewTarget[] {
  const mailed = (snapshot.contacts ?? []).filter((c) => (c.email ?? "").trim() !== "");
  const bySlug = new Map(mailed.map((c) => [c.slug, c]));
  const onDeal = new Set<string>();
  const targets: ReviewTarget[] = [];
  for (const deal of snapshot.deals)
    for (const slug of deal.contacts) {
      const contact = bySlug.get(slug);
      if (!contact) continue;
      onDeal.add(slug);
      targets.push({ contact, deal });
    }
  for (const contact of mailed) if (!onDeal.has(contact.slug)) targets.push({ contact, deal: null });
  return targets;
}

function MailRow({ tenantId, accountId }: { tenantId: string; accountId: string | null }) {
  const t = useTexts(coachingTexts);
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmEmailConnection(tenantId, accountId), [tenantId, accountId, attempt]);
  const fix = load.state === "ok" ? mailFix(load.data.state) : null;
  return (
    <section className="stack" aria-label={t.mailTitle}>
      <h3>{t.mailTitle}</h3>
      {load.state === "loading" && <p className="muted">{t.checking}</p>}
      {load.state === "error" && <p role="alert"><FailureText text={load.error} /></p>}
      {load.state === "ok" && <p role="status" data-state={load.data.state}>{mailStateText(load.data.state, t)}</p>}
      <div className="row">
        {fix === "connectors" && (
          <Button kind="primary" onClick={() => void commands.openExternalUrl(CLAUDE_CONNECTORS_URL).catch(() => undefined)}>
            {t.openConnectors}
          </Button>
        )}
        {fix === "claude-section" && (
          <a className="btn btn-primary" href="/connect/#connect-claude-accounts">
            {t.openClaudeSection}
          </a>
        )}
        {fix === "grants" && (
          <a className="btn btn-primary" href="/connect/#connect-claude-accounts-grants">
            {t.openGrants}
          </a>
        )}
        <Button onClick={() => setAttempt(attempt + 1)}>{t.checkAgain}</Button>
      </div>
    </section>
  );
}

/** The points of some saved notes, newest save first, with the seller's own words they quote. */
export function NoteList({ notes, dealName }: { notes: CoachingNote[]; dealName: (slug: string) => string }) {
  const t = useTexts(coachingTexts);
  return (
    <ul className="list coaching-notes">
      {newestFirst(notes).map((note) => (
        <li key={note.noteId} className="list-row stack">
          <span className="muted">
            {t.onDeal(dealName(note.dealId))} · {note.sourceAt ?? note.savedAt.slice(0, 10)}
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
  );
}

/** The records a review is about, for the model: the task names them, the run's context says which. */
export function reviewContext(contact: CrmContact, deal: CrmDeal | null): string {
  const lines = [`The conversation to review is with the contact ${contact.name} (contact ${contact.slug}).`];
  if (deal) lines.push(`It belongs to the deal ${deal.name} (deal ${deal.slug}).`);
  return lines.join("\n");
}

function ReviewList({ snapshot, onReview }: { snapshot: CrmSnapshot; onReview?: (task: string, context: string) => void }) {
  const t = useTexts(coachingTexts);
  const targets = reviewTargets(snapshot);
  return (
    <section className="stack" aria-label={t.reviewTitle}>
      <h3>{t.reviewTitle}</h3>
      {targets.length === 0 ? (
        <p className="muted">{t.reviewNone}</p>
      ) : (
        <ul className="list">
          {targets.map(({ contact, deal }) => (
            <li key={`${deal?.slug ?? ""}/${contact.slug}`} className="list-row">
              <span className="muted">{deal ? t.onDeal(deal.name) : t.noDeal}</span>
              <Button disabled={!onReview} onClick={() => onReview?.(t.reviewTask(contact, deal), reviewContext(contact, deal))}>
                {t.review(contact.name)}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The desk's own sentence for a refusal it knows; null lets the failure be described as any other. */
function knownRefusal(error: string, language: "en" | "es"): string | null {
  const sentence = refusalSentence(error, language);
  return sentence === error ? null : sentence;
}

/**
 * The Coaching tab: whether the coach can read the seller's mail and how to mend it, the client
 * conversations the coach can be asked to review, and the notes kept on deals. With the desk off
 * the tab says so once, with the way to turn it on, in place of what it cannot read; once the desk
 * is on both reads are made again.
 */
export function CoachingTab({
  tenantId,
  accountId = null,
  onReview,
  runsEnded = 0,
}: {
  tenantId: string;
  accountId?: string | null;
  onReview?: (task: string, context: string) => void;
  runsEnded?: number;
}) {
  const t = useTexts(coachingTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const [attempt, setAttempt] = useState(0);
  const [deskAttempt, setDeskAttempt] = useState(0);
  // A run may have kept notes: read them again once one ends.
  const notes = useLoad(() => commands.crmCoachingNotes(tenantId), [tenantId, attempt, deskAttempt, runsEnded]);
  const snapshot = useLoad(() => commands.crmSnapshot(tenantId), [tenantId, deskAttempt]);
  useBroadcast(BroadcastEvents.salesDeskTurnedOn, (turnedOn) => turnedOn === tenantId && setDeskAttempt((n) => n + 1));
  const deskOff = [snapshot, notes].some((load) => load.state === "error" && deskIsOff(load.error));
  const deals = snapshot.state === "ok" ? snapshot.data.deals : [];
  const dealName = (slug: string) => deals.find((d) => d.slug === slug)?.name ?? slug;
  return (
    <div className="stack">
      {deskOff && <SalesDeskOff tenantId={tenantId} />}
      <MailRow tenantId={tenantId} accountId={accountId} />
      {!deskOff && snapshot.state === "loading" && <Skeleton lines={1} label={c.loading} />}
      {!deskOff && snapshot.state === "error" && (
        <ErrorMessage text={snapshot.error} sentence={knownRefusal(snapshot.error, language)} onRetry={snapshot.retry} retryLabel={c.tryAgain} />
      )}
      {snapshot.state === "ok" && <ReviewList snapshot={snapshot.data} onReview={onReview} />}
      {/* Notes already read stay in sight while the desk is off; nothing else of them is said. */}
      {(!deskOff || notes.state === "ok") && (
        <section className="stack" aria-label={t.notesTitle}>
          <h3>{t.notesTitle}</h3>
          {notes.state === "loading" && <Skeleton lines={2} label={c.loading} />}
          {notes.state === "error" && <ErrorMessage text={notes.error} onRetry={() => setAttempt(attempt + 1)} retryLabel={c.tryAgain} />}
          {notes.state === "ok" &&
            (notes.data.length === 0 ? <p className="muted">{t.notesEmpty}</p> : <NoteList notes={notes.data} dealName={dealName} />)}
        </section>
      )}
    </div>
  );
}
