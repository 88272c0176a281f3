// Which addresses a page may open: shared by the brain's sources and the Markdown viewer's links.

/**
 * Only secure web addresses open: the back end hands the member's browser https:// alone, so a
 * plain http:// address (like file:, javascript: or an app link) stays plain text.
 */
export function openableUri(uri: string): string | null {
  try {
    const url = new URL(uri);
    return url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

/** A plain http:// address: shown as text, with the reason said. */
export function isInsecureWebUri(uri: string): boolean {
  try {
    return new URL(uri).protocol === "http:";
  } catch {
    return false;
  }
}
