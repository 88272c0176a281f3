import { describe, expect, it } from "vitest";
import { entityKindOf } from "./entity-kinds";
import { humanise, labelOf } from "./humanise";
import { kpiUnitTexts } from "./kpi";
import { marketingWordTexts } from "./marketing";
import { modelTexts } from "./models";
import { predicateKindTexts } from "./person-routing";
import { routeCategoryTexts } from "./routes";
import { sourceLabelTexts } from "./sources";

// What the back end sends → what the member reads, in each language. An id without a label still
// reads as words, never as the key.
describe("values by their names", () => {
  it.each([
    ["route category", "cheap-and-fast", "Cheap and fast", "Rápido y económico", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["route category", "judgment", "Judgment + writing", "Criterio + escritura", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["route category", "vision", "Vision input", "Entrada de imágenes", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["route category", "image", "Image generation", "Generación de imágenes", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["route category", "privacy", "Local + privacy", "Local + privacidad", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["route reason", "local + air-gapped", "On this computer, offline", "En este equipo, sin conexión", (l: "en" | "es", v: string) => routeCategoryTexts[l].reason(v)],
    ["provider", "claude-max", "Claude subscription", "Suscripción de Claude", (l: "en" | "es", v: string) => modelTexts[l].provider(v)],
    ["provider", "openai", "OpenAI", "OpenAI", (l: "en" | "es", v: string) => modelTexts[l].provider(v)],
    ["provider", "OPENAI_API_KEY", "OpenAI", "OpenAI", (l: "en" | "es", v: string) => modelTexts[l].provider(v)],
    ["model", "nano-banana", "Gemini image", "Imagen de Gemini", (l: "en" | "es", v: string) => modelTexts[l].model(v)],
    ["model", "haiku", "Claude Haiku", "Claude Haiku", (l: "en" | "es", v: string) => modelTexts[l].model(v)],
    ["model", "gpt-large", "GPT Large", "GPT Large", (l: "en" | "es", v: string) => modelTexts[l].model(v)],
    ["OpenAI model the table lacks", "gpt-4o", "GPT-4o", "GPT-4o", (l: "en" | "es", v: string) => modelTexts[l].model(v)],
    ["unknown model", "mistral-large", "Mistral large", "Mistral large", (l: "en" | "es", v: string) => modelTexts[l].model(v)],
    ["source", "zoom", "Zoom", "Zoom", (l: "en" | "es", v: string) => sourceLabelTexts[l].source(v)],
    ["source", "language_detection", "Language detection", "Detección de idioma", (l: "en" | "es", v: string) => sourceLabelTexts[l].source(v)],
    ["unknown source", "audit_log_v2", "Audit log v2", "Audit log v2", (l: "en" | "es", v: string) => sourceLabelTexts[l].source(v)],
    ["unknown category", "long-context", "Long context", "Long context", (l: "en" | "es", v: string) => routeCategoryTexts[l].category(v)],
    ["channel", "linkedin", "LinkedIn", "LinkedIn", (l: "en" | "es", v: string) => marketingWordTexts[l].channel(v)],
    ["channel", "newsletter", "Newsletter", "Boletín", (l: "en" | "es", v: string) => marketingWordTexts[l].channel(v)],
    ["unknown channel", "mastodon_social", "Mastodon social", "Mastodon social", (l: "en" | "es", v: string) => marketingWordTexts[l].channel(v)],
    ["content format", "thread", "Thread", "Hilo", (l: "en" | "es", v: string) => marketingWordTexts[l].format(v)],
    ["content format", "short-video", "Short video", "Vídeo corto", (l: "en" | "es", v: string) => marketingWordTexts[l].format(v)],
    ["content format", "Carousel", "Carousel", "Carrusel", (l: "en" | "es", v: string) => marketingWordTexts[l].format(v)],
    ["unknown format slug", "how_to-guide", "How to guide", "How to guide", (l: "en" | "es", v: string) => marketingWordTexts[l].format(v)],
    ["format a member typed", "LinkedIn Q&A live", "LinkedIn Q&A live", "LinkedIn Q&A live", (l: "en" | "es", v: string) => marketingWordTexts[l].format(v)],
    ["routing rule kind", "thread_participant", "Thread participant", "Participante del hilo", (l: "en" | "es", v: string) => predicateKindTexts[l].kind(v)],
    ["routing rule kind", "domain", "Sender's domain", "Dominio del remitente", (l: "en" | "es", v: string) => predicateKindTexts[l].kind(v)],
    ["unknown routing rule kind", "calendar_owner", "Calendar owner", "Calendar owner", (l: "en" | "es", v: string) => predicateKindTexts[l].kind(v)],
    ["KPI unit", "usd", "USD", "USD", (l: "en" | "es", v: string) => kpiUnitTexts[l].unit(v)],
    ["KPI unit", "percent", "%", "%", (l: "en" | "es", v: string) => kpiUnitTexts[l].unit(v)],
    ["KPI unit", "days", "days", "días", (l: "en" | "es", v: string) => kpiUnitTexts[l].unit(v)],
    ["KPI unit of a plain number", "number", "", "", (l: "en" | "es", v: string) => kpiUnitTexts[l].unit(v)],
    ["unknown KPI unit", "signed_contracts", "signed contracts", "signed contracts", (l: "en" | "es", v: string) => kpiUnitTexts[l].unit(v)],
  ])("%s %s", (_kind, value, en, es, label) => {
    expect(label("en", value as string)).toBe(en);
    expect(label("es", value as string)).toBe(es);
  });

  it.each([
    ["m-and-a-buy", "M and a buy"],
    ["needs_reauth", "Needs reauth"],
    ["camelCaseWord", "Camel case word"],
    ["", ""],
  ])("humanises %j as %j", (raw, words) => {
    expect(humanise(raw)).toBe(words);
  });

  it("takes a table's own label over the words, even for a key an object already has", () => {
    expect(labelOf({ pipeline: "Pipeline stage" }, "pipeline")).toBe("Pipeline stage");
    expect(labelOf({}, "constructor")).toBe("Constructor");
    expect(labelOf({}, null)).toBe("");
  });
});

describe("entity kinds", () => {
  it.each([
    ["person", "person"],
    [" ORG ", "org"],
    ["company", "org"],
    ["Companies", "org"],
    ["organization", "org"],
    ["organisation", "org"],
    ["meeting", "event"],
    ["project", "other"],
    ["", null],
    [null, null],
  ])("%j files as %j", (type, kind) => {
    expect(entityKindOf(type)).toBe(kind);
  });
});
