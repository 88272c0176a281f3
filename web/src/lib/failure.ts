import { useCallback } from "react";
import { isSaidForPerson } from "../bridge";
import { common } from "../i18n/common";
import { useLocale, type Language } from "../i18n/locale";
import { spanishOfBackendSentence } from "./backend-sentence";
import { failureTexts } from "./failure-texts";
import { isCommandNotFound } from "./ipc";
import { modelTexts } from "./labels/models";

// The back end answers a failure as its error's display text: a kind prefix ("runtime error: ",
// "mcp error: "…) before a message, or a closed code alone ("personal_access:v1:unlock"). A member
// reads a sentence with its way forward instead; the raw text stays for support.

const KIND_PREFIXES = [
  "runtime error: ",
  "tenant error: ",
  "mcp error: ",
  "mcp transport: ",
  "mcp protocol error: ",
  "mcp decode: ",
  "mcp registry filesystem error: ",
  "io error: ",
  "shell error: ",
  "audit log error: ",
  "personal memory store error: ",
  "diagnostics error: ",
  "not implemented: ",
  "delivery_unknown: ",
  "required API key missing: ",
  "scope_bearer_reconnect_required: ",
];

// A call to the workspace's service that got no answer: the transfer failed (no connection, no
// address, time-out). The words after the prefix are the transfer library's and vary; the prefix
// alone says what happened.
const UNREACHABLE_PREFIXES = ["runtime call failed: ", "runtime HTTP error: ", "runtime unreachable: "];

/** Signs that a text is the back end's rather than a sentence a page wrote. */
const RAW_MARKS = new RegExp(
  [
    ...KIND_PREFIXES.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")),
    "\\b[a-z_]+:v1:[a-z_]+\\b",
    "^Command \\S+ not found$",
    "\\bruntime returned \\d{3}\\b",
    "\\bruntime unreachable\\b",
    ...UNREACHABLE_PREFIXES,
    "\\bfailed to spawn\\b",
    "has no token in keychain",
    "keychain access failed",
    "^[a-z][a-z0-9]*(_[a-z0-9]+)+$",
    "^\\{.*\\}$",
  ].join("|"),
  "s",
);

export interface Failure {
  /** What the member reads: the sentence and what to do next. */
  sentence: string;
  /** The back end's own text, for the collapsed details; null when the text was a page's sentence. */
  details: string | null;
}

/** The message with every kind prefix taken off ("mcp error: mcp transport: x" → "x"). */
export function withoutKindPrefixes(text: string): string {
  let rest = text.trim();
  for (let changed = true; changed; ) {
    changed = false;
    for (const prefix of KIND_PREFIXES) {
      if (rest.startsWith(prefix)) {
        rest = rest.slice(prefix.length);
        changed = true;
      }
    }
  }
  return rest;
}

/**
 * True when the service was reached but did not answer within the call's time limit: a service that
 * is slow, not gone, which the member is told apart from one out of reach.
 */
export function isTimedOutFailure(text: string): boolean {
  return isUnreachableFailure(text) && /\btimed out\b|\btimeout\b|\btook too long\b/i.test(text);
}

/**
 * True when the call never reached its server: every connection of this device was busy with other
 * calls until the call's time ran out. Neither the service nor the network is at fault.
 */
export function isNoFreeConnectionFailure(text: string): boolean {
  return /\bwaited for a free connection\b/i.test(text);
}

/** True when the text says the workspace's service could not be reached, whatever the library's words after it. */
export function isUnreachableFailure(text: string): boolean {
  const message = withoutKindPrefixes(text);
  return (
    UNREACHABLE_PREFIXES.some((p) => text.includes(p)) ||
    /\bruntime unreachable\b|error sending request|connection refused/i.test(message) ||
    // Home's own reads name what did not answer ("Home command center is unreachable").
    /^Home [\w ]+ (is|are) unreachable$/.test(message.trim())
  );
}

/**
 * True for a refusal code the back end also gives when the lookup behind it could not reach the
 * service (the member's call authority is built from a membership lookup at the runtime; the sales
 * desk's snapshot names itself unreachable when no reply came).
 */
export function mayFollowUnreachable(text: string): boolean {
  return /\b(call_authority_unavailable|snapshot_unreachable)\b/.test(text);
}

/** True when the text carries the back end's marks (a kind prefix, a code, a status) anywhere. */
export function isRawFailure(text: string): boolean {
  return RAW_MARKS.test(text.trim());
}

type Texts = (typeof failureTexts)["en"];

/** Why a tool server's program did not start, from the system's reason: missing, not allowed, or other. */
function spawnSentence(message: string, t: Texts): string {
  const found = /failed to spawn `([^`]+)`(?: in `[^`]*`)?: (.*)$/.exec(message);
  if (!found) return t.toolServerStart;
  const [, program, reason] = found;
  if (/no such file or directory|not found/i.test(reason)) return t.toolServerMissing(program);
  if (/permission denied|not permitted/i.test(reason)) return t.toolServerNotAllowed(program);
  return t.toolServerStart;
}

function sentenceFor(raw: string, t: Texts, language: Language): string | null {
  const text = raw.trim();
  const message = withoutKindPrefixes(text);
  if (isCommandNotFound(text)) return common[language].notInThisVersion;
  if (text.startsWith("not implemented: ")) return common[language].notInThisVersion;
  if (text.includes("scope_bearer_reconnect_required") || /scope_access:v1:reconnect/.test(text)) return t.reconnect;
  const code = /personal_access:v1:([a-z_]+)/.exec(text)?.[1];
  if (code === "unlock") return t.unlock;
  if (code === "sign_in") return t.signIn;
  if (code === "recover_key") return t.recoverKey;
  if (code === "access_ended") return t.accessEnded;
  if (code) return t.accessUnknown;
  if (text.startsWith("required API key missing: ")) return t.apiKeyMissing(modelTexts[language].provider(message.trim()));
  if (text.startsWith("delivery_unknown: ")) return t.deliveryUnknown;
  if (/\bfailed to spawn\b/.test(message) && text.includes("mcp")) return spawnSentence(message, t);
  if (/^mcp timed out/.test(message)) return t.toolServerSilent;
  // The program's output ended: it exited (or closed it) before answering.
  if (/^MCP server closed its output stream\b/.test(message) && text.includes("mcp")) return t.toolServerExited;
  if (/has no token in keychain|keychain access failed/.test(message)) return t.signInMissing;
  if (/\bruntime returned (status )?40[13]\b/.test(message)) return t.refused;
  if (/\bruntime returned (status )?5\d\d\b/.test(message)) return t.serviceDown;
  if (/\btoo many other calls were already waiting for a free connection\b/i.test(message)) return t.turnedAway;
  if (isNoFreeConnectionFailure(message)) return t.noFreeConnection;
  if (isUnreachableFailure(text) || /\btimed out\b/i.test(message)) return t.unreachable;
  if (message.startsWith("Writing drafts on Claude Max are for your personal scope only")) return t.draftPersonalOnly;
  if (/Master is a cross-scope view without its own writing corpus/.test(message)) return t.draftNotInMaster;
  const said = readable(message, isSaidForPerson(text));
  // The back end writes in English; elsewhere its sentence reads through the table, or as the general
  // sentence with the English kept in the details.
  if (said) return language === "en" ? said : (spanishOfBackendSentence(message) ?? t.generic);
  if (text.startsWith("mcp error: ")) return t.toolServer;
  if (text.startsWith("io error: ")) return t.fileTrouble;
  return null;
}

/**
 * The back end's refusal when it is a sentence for a person ("The trip cannot end before it
 * starts."), as one; null for anything else. A text the back end marked (`said`) is one, whatever
 * characters it holds: a path with "_", a year or "${HOME}" are a person's words too. A text that
 * carries no mark (one kept inside a record, a service's own words, a refusal not yet marked) is
 * shown only where it reads plainly as words, and otherwise gets the general sentence.
 */
export function readable(message: string, said: boolean): string | null {
  const text = message.trim();
  if (text === "" || (!said && !readsAsPlainWords(text))) return null;
  const sentence = text[0].toUpperCase() + text.slice(1);
  return /[.!?…)]$/.test(sentence) ? sentence : `${sentence}.`;
}

// Words with nothing of a code, a key, a status or a position in them: no "_", braces, "=", three
// digits or a colon before a letter.
function readsAsPlainWords(text: string): boolean {
  if (!/^[\p{L}][^_`{}<>|\\=]*$/u.test(text)) return false;
  if (text.split(/\s+/).length < 3) return false;
  return !/\b(runtime|status \d{3}|os error|errno|HTTP|json|null|undefined)\b|\d{3}|\b(line|column|position|offset) \d|:\S/i.test(text);
}

/**
 * A failure as the member reads it. A text without the back end's marks is a page's own sentence
 * and is shown as it is; a raw one becomes the sentence for its code or refusal, or the general
 * sentence, with the raw text kept as details. A page's lead before the raw part ("No draft was
 * written: runtime error: …") stays in front of the sentence.
 */
export function describeFailure(text: string, language: Language): Failure {
  const trimmed = text.trim();
  if (!isRawFailure(trimmed)) {
    // A kind without a prefix reaches the page as a bare sentence; in Spanish it still reads in Spanish.
    // Its Spanish says all the English says, so, as on an English page, nothing is folded under it.
    const spanish = language === "en" ? null : spanishOfBackendSentence(trimmed);
    return { sentence: spanish ?? trimmed, details: null };
  }
  const t = failureTexts[language];
  const at = rawStart(trimmed);
  const lead = at > 0 ? trimmed.slice(0, at).replace(/[\s:—-]+$/, "") : "";
  const raw = at > 0 ? trimmed.slice(at) : trimmed;
  const said = sentenceFor(raw, t, language) ?? t.generic;
  // A command this build lacks is nothing support needs to see.
  return { sentence: lead ? `${lead}. ${said}` : said, details: isCommandNotFound(raw) ? null : raw };
}

/** Where the back end's part of a text begins: at its first kind prefix or code, else the start. */
function rawStart(text: string): number {
  let first = -1;
  for (const mark of [...KIND_PREFIXES, ...UNREACHABLE_PREFIXES, "personal_access:v1:", "scope_access:v1:"]) {
    const at = text.indexOf(mark);
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  return first < 0 ? 0 : first;
}

/** `describeFailure` in the member's current language. */
export function useDescribeFailure(): (text: string) => Failure {
  const { language } = useLocale();
  return useCallback((text: string) => describeFailure(text, language), [language]);
}

/** Just the sentence, for places that show a failure inline. */
export function useFailureSentence(): (text: string) => string {
  const describe = useDescribeFailure();
  return useCallback((text: string) => describe(text).sentence, [describe]);
}
