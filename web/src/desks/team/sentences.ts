import { isCommandNotFound } from "../../lib/ipc";
import type { TeamTexts } from "./texts";

// Every error kind reaches the interface as "<kind> error: <text>" (runtime, shell, audit log, ...).
const KIND = /^[a-z]+(?: [a-z]+)? error: /;

/**
 * A team-desk failure as a sentence the member can act on. The refusals she can do something about
 * are named; any other keeps the back end's reason inside a sentence, never bare.
 */
export function failureSentence(error: string, t: TeamTexts, notInThisVersion: string): string {
  if (isCommandNotFound(error)) return notInThisVersion;
  const message = error.replace(KIND, "");
  if (message === "admin access required for chief of staff" || message === "admin access required for operations") return t.adminOnly;
  if (message === "not authorized to write a decision for this tenant" || message === "not authorized for this scope" || /^runtime returned (status )?40[13]$/.test(message)) return t.notAuthorized;
  if (/has no token in keychain/.test(message) || message === "keychain access failed") return t.signInAgain;
  if (message.startsWith("runtime unreachable")) return t.unreachable;
  if (/^runtime returned (status )?404$/.test(message) || message === "tenant not found") return t.notFound;
  return t.failedWith(message);
}
