// The rules of the teammate's first-run wizard, kept apart from the page so they can be checked.
import type { Language } from "../i18n/locale";
import { formatNumber } from "../lib/format";

export interface Invitation {
  tenant?: string;
  company?: string;
  inviter?: string;
  invite?: string;
}

function trimmed(value: string | null): string | undefined {
  const t = value?.trim();
  return t ? t : undefined;
}

export function parseInvitation(search: string): Invitation {
  const q = new URLSearchParams(search);
  const invitation: Invitation = {};
  const tenant = trimmed(q.get("tenant"));
  const company = trimmed(q.get("company"));
  const inviter = trimmed(q.get("inviter"));
  const invite = trimmed(q.get("invite"));
  if (tenant) invitation.tenant = tenant;
  if (company) invitation.company = company;
  if (inviter) invitation.inviter = inviter;
  if (invite) invitation.invite = invite;
  return invitation;
}

/** A workspace slug: 1 to 128 ASCII letters, digits, "_" or "-", beginning with a letter or digit. */
export function isValidSlug(slug: string | undefined): slug is string {
  return !!slug && /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/.test(slug);
}

export const FIRST_SEARCH_BUDGET_MS = 60_000;

export type SearchOutcome = "ok" | "slow" | "unreachable" | "no_match" | "error";

export interface RetrievalCitation {
  chunk_id: string;
  source_type: string;
  source_uri: string;
  timestamp: string;
  snippet: string;
  confidence: number;
}

export interface RetrievalResponse {
  answer?: string | null;
  citations: RetrievalCitation[];
  reason?: string | null;
  source?: string | null;
  tenant_id?: string;
  query?: string;
}

export function searchOutcome(answer: RetrievalResponse | null, elapsedMs: number): SearchOutcome {
  if (!answer) return "error";
  if (answer.source === "unavailable" || answer.reason === "runtime_unreachable") return "unreachable";
  if (!Array.isArray(answer.citations) || answer.citations.length === 0) return "no_match";
  if (elapsedMs > FIRST_SEARCH_BUDGET_MS) return "slow";
  return "ok";
}

/** How each search is reported: slow and unreachable both count against the time budget. */
export function reportedOutcome(outcome: SearchOutcome): "executed" | "timeout" | "no_match" | "error" {
  if (outcome === "ok") return "executed";
  if (outcome === "slow" || outcome === "unreachable") return "timeout";
  return outcome;
}

/** Milliseconds as seconds with two decimals, written in the member's language ("1.50", "1,50"). */
export function seconds(ms: number, language: Language): string {
  return formatNumber(ms / 1000, language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export const MEMBER_STEPS = ["invite", "sign-in", "first-search", "personal-connectors", "complete"] as const;
export type MemberStep = (typeof MEMBER_STEPS)[number];
