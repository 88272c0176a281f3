// The rules of the personal onboarding, apart from the page so they can be checked.

import type { Language } from "../../i18n/locale";
import { personalTexts } from "./texts";

export const PASSPHRASE_MIN = 16;
export const BROWSER_WAIT_MS = 300_000;
export const BOOT_SLOW_MS = 20_000;
export const INTERVIEW_SAVE_WAIT_MS = 2_000;
export const PICKER_DELAY_MS = 500;
export const CLAUDE_POLL_MS = 2_000;
export const CLAUDE_LOGIN_LIMIT_MS = 300_000;
export const SYNC_POLL_MS = 1_500;
export const SYNC_STALL_MS = 180_000;
export const FIRST_PROOF_POLL_MS = 4_000;
export const FIRST_PROOF_POLLS = 12;
export const ANSWER_MAX = 500;

export function passphraseLongEnough(passphrase: string): boolean {
  return passphrase.trim().length >= PASSPHRASE_MIN;
}

// --- Interview -----------------------------------------------------------------------------

export type AnswerKind = "time" | "people" | "dropped";
export const QUESTION_KINDS: AnswerKind[] = ["time", "people", "dropped"];
/** The quick answers to where the week goes, by key; the member reads each in their language. */
export const TIME_CHIPS = ["email", "meetings", "sales_calls", "writing", "admin", "firefighting"] as const;

export type SourceId = "email" | "calendar" | "slack" | "imessage" | "whatsapp" | "notion";

/** Words that start sentences or questions and are not anybody's name. */
const COMMON_WORDS = new Set(
  (
    "I Me My We Our You Your He She They Them The A An And But Or So If Then Also Just Really Maybe Probably " +
    "Mostly Right Now Today Tomorrow Yesterday This That These Those There Here What Who When Where Why How " +
    "Monday Tuesday Wednesday Thursday Friday Saturday Sunday Mr Mrs Ms Dr My Boss Team Client Clients"
  ).split(" "),
);

/** Up to four capitalised words of a people answer that are not common sentence words. */
export function peopleNames(answer: string): string[] {
  const names: string[] = [];
  for (const raw of answer.split(/[\s,;/&]+/)) {
    const word = raw.replace(/^[^\p{L}]+|[^\p{L}'’-]+$/gu, "");
    if (!word || !/^\p{Lu}/u.test(word) || COMMON_WORDS.has(word)) continue;
    if (!names.includes(word)) names.push(word);
    if (names.length === 4) break;
  }
  return names;
}

const SOURCE_WORDS: [SourceId, RegExp][] = [
  ["email", /\b(e-?mails?|mail|inbox|gmail|correos?)\b/i],
  ["calendar", /\b(meetings?|calendars?|reuni(?:ón|ones)|calendarios?)\b/i],
  ["slack", /\bslack\b/i],
  ["imessage", /\b(texts?|texting|imessages?|sms)\b/i],
  ["whatsapp", /\bwhatsapp\b/i],
  ["notion", /\b(notion|docs?|documents?|wikis?|notes?)\b/i],
];

/** The sources an answer mentions, each with the word that named it. */
export function mentionedSources(answer: string): { source: SourceId; term: string }[] {
  const found: { source: SourceId; term: string }[] = [];
  for (const [source, pattern] of SOURCE_WORDS) {
    const match = pattern.exec(answer);
    if (match) found.push({ source, term: match[0] });
  }
  return found;
}

export interface DetailCard {
  kind: AnswerKind;
  answer: string;
  names: string[];
  sources: { source: SourceId; term: string }[];
}

export function detailCard(kind: AnswerKind, answer: string): DetailCard {
  return {
    kind,
    answer,
    names: kind === "people" ? peopleNames(answer) : [],
    sources: kind === "people" ? [] : mentionedSources(answer),
  };
}

/** The sentence that plays a detail back to the member, in their language. */
export function playbackSentence(card: DetailCard, language: Language = "en"): string {
  return personalTexts[language].playback(card.kind, card.answer, card.names);
}

export type SaveState = "saving" | "saved" | "not_saved_background" | "skipped" | "not_ready";

export interface SeedAnswer {
  kind: AnswerKind;
  text: string;
}

export interface SeedResponse {
  ok: boolean;
  sealed: boolean;
  skipped_all: boolean;
  hints: { source_id: string; label: string; reason: string }[];
}

export interface SaveDeps {
  seed: (scopeId: string, answers: SeedAnswer[]) => Promise<{ status: "ok"; data: SeedResponse } | { status: "error"; error: string }>;
  wait: (ms: number) => Promise<void>;
}

export interface SaveOutcome {
  state: SaveState;
  response: SeedResponse | null;
  /** Settles when the save finished, also after the page moved on. */
  done: Promise<SeedResponse | null>;
}

/**
 * Saves the interview with one retry, holding the member up for at most two seconds: in time it
 * is saved (or skipped, with no answers); a failure is not ready; otherwise it keeps saving in
 * the background while the page moves on.
 */
export async function saveInterview(scopeId: string | null, answers: SeedAnswer[], deps: SaveDeps): Promise<SaveOutcome> {
  if (!scopeId) return { state: "not_ready", response: null, done: Promise.resolve(null) };
  const attempt = async (): Promise<SeedResponse | null> => {
    for (let i = 0; i < 2; i += 1) {
      try {
        const answer = await deps.seed(scopeId, answers);
        if (answer.status === "ok") return answer.data;
      } catch {
        // Tried once more below.
      }
    }
    throw new Error("interview seed failed");
  };
  const done = attempt();
  const raced = await Promise.race([
    done.then(
      (response) => ({ kind: "ok" as const, response }),
      () => ({ kind: "failed" as const }),
    ),
    deps.wait(INTERVIEW_SAVE_WAIT_MS).then(() => ({ kind: "late" as const })),
  ]);
  const background = done.catch(() => null);
  if (raced.kind === "ok") return { state: answers.length === 0 ? "skipped" : "saved", response: raced.response, done: background };
  if (raced.kind === "failed") return { state: "not_ready", response: null, done: background };
  return { state: "not_saved_background", response: null, done: background };
}

export interface SourceHint {
  source: SourceId;
  reason: string;
}

const HINTED: SourceId[] = ["email", "calendar", "slack", "imessage", "whatsapp", "notion"];

/** Hints from the back end when it gave any; otherwise made from the detail cards. */
export function sourceHints(
  response: SeedResponse | null,
  cards: DetailCard[],
  texts: { radar: (name: string) => string; mentioned: (term: string) => string },
): SourceHint[] {
  const hints: SourceHint[] = [];
  const add = (source: SourceId, reason: string) => {
    if (!hints.some((h) => h.source === source)) hints.push({ source, reason });
  };
  if (response && response.hints.length > 0) {
    for (const hint of response.hints) {
      if ((HINTED as string[]).includes(hint.source_id)) add(hint.source_id as SourceId, hint.reason);
    }
    return hints;
  }
  for (const card of cards) {
    for (const name of card.names) {
      add("email", texts.radar(name));
      add("calendar", texts.radar(name));
    }
    for (const { source, term } of card.sources) add(source, texts.mentioned(term));
  }
  return hints;
}

// --- Sources picker and wizard ---------------------------------------------------------------

export interface PickerSource {
  id: SourceId;
  connectable: boolean;
  personalOnly: boolean;
}

export const PICKER_SOURCES: PickerSource[] = [
  { id: "email", connectable: true, personalOnly: false },
  { id: "slack", connectable: false, personalOnly: false },
  { id: "calendar", connectable: true, personalOnly: false },
  { id: "notion", connectable: true, personalOnly: false },
  { id: "imessage", connectable: false, personalOnly: true },
  { id: "whatsapp", connectable: false, personalOnly: true },
];

/** Hinted sources first, in hint order; the rest in their own order. */
export function orderPicker(hints: SourceHint[]): PickerSource[] {
  const hinted = hints.map((h) => PICKER_SOURCES.find((s) => s.id === h.source)).filter((s): s is PickerSource => !!s);
  return [...hinted, ...PICKER_SOURCES.filter((s) => !hinted.includes(s))];
}

export type WizardSource = "gmail" | "calendar" | "notion" | "drive" | "zoom" | "imessage" | "voice";

export const WIZARD_SOURCES: { id: WizardSource; oauth: boolean; defaultChosen: boolean; google: boolean }[] = [
  { id: "gmail", oauth: true, defaultChosen: true, google: true },
  { id: "calendar", oauth: true, defaultChosen: true, google: true },
  { id: "notion", oauth: true, defaultChosen: true, google: false },
  { id: "drive", oauth: true, defaultChosen: true, google: true },
  { id: "zoom", oauth: true, defaultChosen: false, google: false },
  { id: "imessage", oauth: false, defaultChosen: false, google: false },
  { id: "voice", oauth: false, defaultChosen: false, google: false },
];

/** The wizard's sources a set of picks preselects: Email stands for Gmail and Google Drive. */
export function wizardSourcesFromPicks(picks: SourceId[]): WizardSource[] {
  const chosen = new Set<WizardSource>();
  for (const pick of picks) {
    if (pick === "email") {
      chosen.add("gmail");
      chosen.add("drive");
    } else if (pick === "calendar") chosen.add("calendar");
    else if (pick === "notion") chosen.add("notion");
  }
  return WIZARD_SOURCES.map((s) => s.id).filter((id) => chosen.has(id));
}

export const TIME_RANGES = [
  { days: 365, key: "range12Months" },
  { days: 730, key: "range2Years" },
  { days: 3650, key: "rangeEverything" },
] as const;

export function clampDays(days: number): number {
  if (!Number.isFinite(days)) return 365;
  return Math.min(3650, Math.max(1, Math.round(days)));
}

// --- Account and recovery failures -------------------------------------------------------------

export type AccountFailure =
  | "work_email"
  | "email_mismatch"
  | "email_unverified"
  | "email_required"
  | "tenant_mismatch"
  | "membership_removed"
  | "expired"
  | "unavailable"
  | "replaced"
  | "other";

/** Sorts a refused personal-account sign-in by the words its reason contains. */
export function classifyAccountFailure(reason: string): AccountFailure {
  const r = reason.toLowerCase();
  if (r.includes("cancelled or replaced")) return "replaced";
  if (r.includes("work_email") || r.includes("work email")) return "work_email";
  if (r.includes("mismatch") && r.includes("email")) return "email_mismatch";
  if (r.includes("unverified") || r.includes("not verified")) return "email_unverified";
  if (r.includes("email") && r.includes("required")) return "email_required";
  if (r.includes("tenant") && r.includes("mismatch")) return "tenant_mismatch";
  if (r.includes("removed") || r.includes("membership")) return "membership_removed";
  if (r.includes("expired")) return "expired";
  if (r.includes("unavailable") || r.includes("disabled")) return "unavailable";
  return "other";
}

/** Whether trying again can help for a refusal of this kind. */
export function accountFailureRetryable(kind: AccountFailure): boolean {
  return kind === "expired" || kind === "other" || kind === "replaced" || kind === "email_mismatch";
}

export type RecoveryFailure =
  | "code_mismatch"
  | "token_invalid"
  | "owner_mismatch"
  | "not_configured"
  | "not_found"
  | "update_required"
  | "corrupted"
  | "unknown";

export function recoveryFailure(code: unknown): RecoveryFailure {
  const known: RecoveryFailure[] = [
    "code_mismatch",
    "token_invalid",
    "owner_mismatch",
    "not_configured",
    "not_found",
    "update_required",
    "corrupted",
  ];
  return typeof code === "string" && (known as string[]).includes(code) ? (code as RecoveryFailure) : "unknown";
}

// --- Exit card ---------------------------------------------------------------------------------

export type CanAnswer = "yes" | "no" | "unknown";

export function connectedSentenceKind(connected: number, filling: boolean): "none" | "filling" | "in" {
  if (connected === 0) return "none";
  return filling ? "filling" : "in";
}
