// Which addresses a page may open: shared by the brain's sources and the Markdown viewer's links.

/** Only web addresses open; any other scheme (file:, javascript:, app links) stays plain text. */
export function openableUri(uri: string): string | null {
  try {
    const url = new URL(uri);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
