import type { DocumentEntry, DocumentKind, DocumentPreview } from "../../generated/commands";
import type { Language } from "../../i18n/locale";
import { formatNumber } from "../../lib/format";
import type { docsTexts } from "./texts";

type Texts = (typeof docsTexts)["en"];

/** How a preview answer is shown. */
export type PreviewView =
  | { view: "markdown"; text: string; cut: boolean }
  | { view: "text"; text: string; cut: boolean }
  | { view: "pdf"; data: string }
  | { view: "image"; src: string }
  | { view: "native"; tooLarge: boolean };

// Only raster formats go into an <img>; anything else is handed to its own application.
const IMAGE_TYPES = new Set(["image/jpeg", "image/png", "image/gif", "image/webp"]);
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/**
 * The way to show a preview. Content that does not fit its kind (none at all, an image of a type
 * an <img> should not take, bytes that are not Base64) falls back to opening the document in its
 * own application rather than to a broken view.
 */
export function previewView(preview: DocumentPreview): PreviewView {
  const content = preview.content;
  if (content === null) return { view: "native", tooLarge: preview.truncated };
  switch (preview.kind) {
    case "markdown":
    case "extracted_markdown":
      return { view: "markdown", text: content, cut: preview.truncated };
    case "text":
    case "extracted_text":
      return { view: "text", text: content, cut: preview.truncated };
    case "pdf":
      return BASE64.test(content) ? { view: "pdf", data: content } : { view: "native", tooLarge: false };
    case "image":
      return preview.mimeType !== null && IMAGE_TYPES.has(preview.mimeType) && BASE64.test(content)
        ? { view: "image", src: `data:${preview.mimeType};base64,${content}` }
        : { view: "native", tooLarge: false };
    case "native_only":
      return { view: "native", tooLarge: preview.truncated };
  }
}

/**
 * Whether the preview can be edited in place: a Markdown note (the only kind the back end writes)
 * whose whole text came with the preview. A cut text is never the base of an edit.
 */
export function isEditableNote(entry: DocumentEntry, preview: DocumentPreview): boolean {
  const ext = entry.extension.toLowerCase();
  return (ext === "md" || ext === "markdown") && preview.kind === "markdown" && preview.content !== null && !preview.truncated;
}

/** The bytes of a Base64 text (the PDF preview's content). */
export function base64ToBytes(data: string): Uint8Array {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function kindLabel(kind: DocumentKind, t: Texts): string {
  switch (kind) {
    case "markdown":
      return t.kindMarkdown;
    case "text":
      return t.kindText;
    case "pdf":
      return t.kindPdf;
    case "word":
      return t.kindWord;
    case "presentation":
      return t.kindPresentation;
    case "spreadsheet":
      return t.kindSpreadsheet;
    case "image":
      return t.kindImage;
    case "other":
      return t.kindOther;
  }
}

/** A file's size with its number written in the member's language ("2.0 KB", "2,0 KB"). */
export function sizeLabel(bytes: number, t: Texts, language: Language): string {
  const fixed = (n: number, fraction: number) =>
    formatNumber(n, language, { minimumFractionDigits: fraction, maximumFractionDigits: fraction });
  if (bytes < 1024) return t.sizeBytes(bytes);
  if (bytes < 1024 * 1024) return t.sizeKiB(fixed(bytes / 1024, bytes < 10 * 1024 ? 1 : 0));
  return t.sizeMiB(fixed(bytes / (1024 * 1024), 1));
}

/** The line above a list: how many rows show of how many there are ("12 of 40"). */
export function countLine(shown: number, total: number, t: Texts): string {
  return t.count(Math.min(shown, total), total);
}
