import type { CallClientKind, CallRuleEvent, CallRuleWrite, OwnCallConnections, Result } from "../../generated/commands";
import type { Language } from "../../i18n/locale";

/** Runs one change that answers the refreshed page; the caller learns whether it took. */
export type PageChange = (work: () => Promise<Result<OwnCallConnections, string>>, done: string) => Promise<boolean>;

export const MAX_RULES = 25;
export const PREDICATE_KIND = "granola_reported_attendees_exact_v1";

/** One consent the member can give: the page's own offer, or the history-only one. */
export interface ConsentOffer {
  kind: "main" | "history";
  consentVersion: string;
  disclosure: string;
  disclosureEs: string | null;
  destination: string | null;
}

export function consentOffers(page: OwnCallConnections): ConsentOffer[] {
  const offers: ConsentOffer[] = [
    {
      kind: "main",
      consentVersion: page.consent_version,
      disclosure: page.disclosure,
      disclosureEs: page.disclosure_es ?? null,
      destination: page.destination_connection_id ?? null,
    },
  ];
  const history = page.client_history_consent;
  if (history)
    offers.push({
      kind: "history",
      consentVersion: history.consent_version,
      disclosure: history.disclosure,
      disclosureEs: history.disclosure_es,
      destination: history.destination_connection_id,
    });
  return offers;
}

/** The disclosure in the member's language: Spanish when the runtime gave it, else the English text. */
/** Which of the page's offers a given consent answered; "earlier" for terms the page no longer offers. */
export function consentGivenTo(page: OwnCallConnections, version: string): ConsentOffer["kind"] | "earlier" {
  return consentOffers(page).find((offer) => offer.consentVersion === version)?.kind ?? "earlier";
}

export function disclosureFor(offer: ConsentOffer, language: Language): string {
  return language === "es" && offer.disclosureEs ? offer.disclosureEs : offer.disclosure;
}

/** Addresses one per line (commas also split), blanks dropped, kept as typed otherwise. */
export function parseEmails(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

export interface RuleDraft {
  clientKind: CallClientKind;
  clientId: string;
  emails: string;
  from: string;
  before: string;
  event: CallRuleEvent | null;
}

/**
 * The rule to send, or null when the draft cannot be a valid rule (the back end checks the same and
 * more; this spares the member a round trip for the obvious gaps). Dates are whole days in UTC.
 */
export function ruleWrite(draft: RuleDraft, revision: number): CallRuleWrite | null {
  const emails = parseEmails(draft.emails);
  const id = draft.clientId.trim();
  const distinct = new Set(emails.map((e) => e.toLowerCase()));
  if (id === "" || emails.length === 0 || emails.length > MAX_RULES || distinct.size !== emails.length || emails.some((e) => !e.includes("@"))) return null;
  if (!/^\d{4}-\d{2}-\d{2}$/.test(draft.from) || !/^\d{4}-\d{2}-\d{2}$/.test(draft.before)) return null;
  return {
    expected_consent_revision: revision,
    client: { kind: draft.clientKind, id },
    event_ref: draft.event,
    predicate: { kind: PREDICATE_KIND, emails, occurred_from: `${draft.from}T00:00:00Z`, occurred_before: `${draft.before}T00:00:00Z` },
  };
}

/** The day a rule's bound names when it is a whole day (midnight UTC, as rules are written), else null. */
export function wholeDayOf(bound: string): string | null {
  const m = /^(\d{4}-\d{2}-\d{2})T00:00(?::00(?:\.0+)?)?(?:Z|\+00:00)$/.exec(bound.trim());
  return m ? m[1] : null;
}

/** A fresh rule id: a lower-case canonical version 4 UUID, as the runtime requires. */
export function newRuleId(): string {
  return globalThis.crypto.randomUUID().toLowerCase();
}
