// The calls desk and the own-call commands refuse with one closed code, carried as
// "runtime error: <code>" (or "tenant error: <text>" for an argument fault); the interface words it.

const KIND_PREFIX = /^(runtime|tenant) error: /;

/** The bare code or text of a refusal, without its kind prefix. */
export function refusalCode(error: string): string {
  return error.trim().replace(KIND_PREFIX, "");
}
