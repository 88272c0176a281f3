/** How a personal-plane failure reads to the member; the raw error text is never shown. */
export type PersonalFailure = { kind: "locked" } | { kind: "refused"; detail: string } | { kind: "unavailable" };

export function personalFailure(error: string, refusalPrefix: string | null): PersonalFailure {
  if (refusalPrefix) {
    const at = error.indexOf(refusalPrefix);
    if (at >= 0) return { kind: "refused", detail: error.slice(at + refusalPrefix.length) };
  }
  if (/personal credential required|authentication required|personal_access:v1:|no personal credential/i.test(error))
    return { kind: "locked" };
  return { kind: "unavailable" };
}
