import { describe, expect, it } from "vitest";
import type { DocumentEntry, DocumentPreview } from "../../generated/commands";
import { base64ToBytes, isEditableNote, previewView, sizeLabel, type PreviewView } from "./model";
import { docsTexts } from "./texts";

const preview = (p: Partial<DocumentPreview>): DocumentPreview => ({ kind: "native_only", content: null, mimeType: null, truncated: false, ...p });

describe("choosing how a preview shows", () => {
  it.each<[string, DocumentPreview, PreviewView]>([
    ["a note as Markdown", preview({ kind: "markdown", content: "# A", mimeType: "text/markdown" }), { view: "markdown", text: "# A", cut: false }],
    ["converted Markdown, cut", preview({ kind: "extracted_markdown", content: "| a |", truncated: true }), { view: "markdown", text: "| a |", cut: true }],
    ["plain text", preview({ kind: "text", content: "a,b", mimeType: "text/csv" }), { view: "text", text: "a,b", cut: false }],
    ["runtime-extracted text", preview({ kind: "extracted_text", content: "x" }), { view: "text", text: "x", cut: false }],
    ["a PDF", preview({ kind: "pdf", content: "JVBERi0=", mimeType: "application/pdf" }), { view: "pdf", data: "JVBERi0=" }],
    ["a PDF whose content is not Base64", preview({ kind: "pdf", content: "JVBE<Ri0" }), { view: "native", tooLarge: false }],
    ["an embedded JPEG", preview({ kind: "image", content: "/9j/", mimeType: "image/jpeg" }), { view: "image", src: "data:image/jpeg;base64,/9j/" }],
    ["an SVG image is never put in the page", preview({ kind: "image", content: "PHN2Zz4=", mimeType: "image/svg+xml" }), { view: "native", tooLarge: false }],
    ["an image with no media type", preview({ kind: "image", content: "/9j/" }), { view: "native", tooLarge: false }],
    ["an image whose bytes would break out of the address", preview({ kind: "image", content: '/9j/" onerror="x', mimeType: "image/jpeg" }), { view: "native", tooLarge: false }],
    ["opens in its own application", preview({ kind: "native_only", mimeType: "image/png" }), { view: "native", tooLarge: false }],
    ["too large to show", preview({ kind: "native_only", mimeType: "application/pdf", truncated: true }), { view: "native", tooLarge: true }],
    ["a text kind without content", preview({ kind: "markdown", content: null, truncated: true }), { view: "native", tooLarge: true }],
  ])("%s", (_name, answer, view) => {
    expect(previewView(answer)).toEqual(view);
  });

  it("decodes the PDF's Base64 to its bytes", () => {
    expect(Array.from(base64ToBytes("JVBERi0xLjQ="))).toEqual(Array.from(new TextEncoder().encode("%PDF-1.4")));
  });
});

describe("which previews are edited in place", () => {
  const entry = (extension: string) => ({ extension }) as DocumentEntry;
  const note = preview({ kind: "markdown", content: "# n", mimeType: "text/markdown" });
  it.each<[string, DocumentEntry, DocumentPreview, boolean]>([
    ["an md note", entry("md"), note, true],
    ["a markdown note", entry("markdown"), note, true],
    ["an upper-case MD note", entry("MD"), note, true],
    ["mdx is not written by the back end", entry("mdx"), note, false],
    ["a note shown only in part would lose its end", entry("md"), { ...note, truncated: true }, false],
    ["a text file", entry("txt"), preview({ kind: "text", content: "x" }), false],
    ["a converted document", entry("md"), preview({ kind: "extracted_markdown", content: "x" }), false],
  ])("%s", (_name, e, p, editable) => {
    expect(isEditableNote(e, p)).toBe(editable);
  });
});

describe("a file's size in the member's language", () => {
  it.each<[number, string, string]>([
    [512, "512 B", "512 B"],
    [2048, "2.0 KB", "2,0 KB"],
    [1536, "1.5 KB", "1,5 KB"],
    [40 * 1024, "40 KB", "40 KB"],
    [1.5 * 1024 * 1024, "1.5 MB", "1,5 MB"],
  ])("%d bytes read as %s and %s", (bytes, en, es) => {
    expect(sizeLabel(bytes, docsTexts.en, "en")).toBe(en);
    expect(sizeLabel(bytes, docsTexts.es, "es")).toBe(es);
  });
});
