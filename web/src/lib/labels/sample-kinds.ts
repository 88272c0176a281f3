import { defineTexts, useTexts } from "../../i18n/locale";

// The kind of a writing sample a draft cites. The runtime stores whatever kind the sample was
// filed under, so a kind this table does not know reads as a neutral word rather than the key.
const en: Record<string, string> = {
  essay: "Essay",
  memo: "Memo",
  article: "Article",
  post: "Post",
  blog_post: "Blog post",
  newsletter: "Newsletter",
  email: "Email",
  letter: "Letter",
  note: "Note",
  report: "Report",
  speech: "Speech",
  script: "Script",
  thread: "Thread",
  transcript: "Transcript",
};
const es: Record<string, string> = {
  essay: "Ensayo",
  memo: "Memorando",
  article: "Artículo",
  post: "Publicación",
  blog_post: "Entrada de blog",
  newsletter: "Boletín",
  email: "Correo electrónico",
  letter: "Carta",
  note: "Nota",
  report: "Informe",
  speech: "Discurso",
  script: "Guion",
  thread: "Hilo",
  transcript: "Transcripción",
};

function kindOf(table: Record<string, string>, fallback: string, kind: string): string {
  const key = kind.trim().toLowerCase().replace(/[\s\-]+/g, "_");
  return Object.hasOwn(table, key) ? table[key] : fallback;
}

export const sampleKindTexts = defineTexts(
  { kind: (kind: string) => kindOf(en, "Writing sample", kind) },
  { kind: (kind: string) => kindOf(es, "Muestra de escritura", kind) },
);

/** A cited sample's kind as the member reads it. */
export function useSampleKind(): (kind: string) => string {
  return useTexts(sampleKindTexts).kind;
}
