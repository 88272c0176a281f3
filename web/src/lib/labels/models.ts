import { defineTexts, useTexts } from "../../i18n/locale";
import { labelOf } from "./humanise";

// Providers and models by the names a member knows them by; the back end sends their ids
// ("claude-max", "nano-banana"). Product names read the same in both languages.
const PROVIDERS: Record<string, string> = {
  "claude-max": "Claude subscription",
  "openai-codex": "Codex subscription",
  "google-gemini-cli": "Gemini CLI",
  "anthropic-api": "Anthropic API",
  "google-gemini-api": "Gemini API",
  "openai-api": "OpenAI API",
  ollama: "Ollama",
  lmstudio: "LM Studio",
  "nano-banana": "Gemini image",
  anthropic: "Anthropic",
  openai: "OpenAI",
  gemini: "Gemini",
  google: "Google",
  claude: "Claude",
  elevenlabs: "ElevenLabs",
  ANTHROPIC_API_KEY: "Anthropic",
  OPENAI_API_KEY: "OpenAI",
  GEMINI_API_KEY: "Gemini",
  GOOGLE_API_KEY: "Google",
};

const MODELS: Record<string, string> = {
  haiku: "Claude Haiku",
  sonnet: "Claude Sonnet",
  opus: "Claude Opus",
  "claude-haiku": "Claude Haiku",
  "claude-sonnet": "Claude Sonnet",
  "claude-opus": "Claude Opus",
  "gemini-pro": "Gemini Pro",
  "gpt-large": "GPT Large",
  "codex-default": "Codex",
  "gemini-flash": "Gemini Flash",
  "nano-banana": "Gemini image",
  "llama3.1:70b": "Llama 3.1 70B",
  "lmstudio-local": "LM Studio model",
};

const spanishProviders: Record<string, string> = {
  ...PROVIDERS,
  "claude-max": "Suscripción de Claude",
  "openai-codex": "Suscripción de Codex",
  "nano-banana": "Imagen de Gemini",
};

/** A model by its table name; an OpenAI model the table lacks keeps its maker's capitals ("gpt-4o" → "GPT-4o"). */
function modelLabel(id: string): string {
  if (!Object.hasOwn(MODELS, id) && /^gpt-[\w.-]+$/i.test(id)) return `GPT-${id.slice(4)}`;
  return labelOf(MODELS, id);
}

export const modelTexts = defineTexts(
  {
    provider: (id: string) => labelOf(PROVIDERS, id),
    model: (id: string) => modelLabel(id),
    kind: (kind: string) => labelOf({ image: "image", video: "video", audio: "audio", speech: "speech", music: "music", text: "text" }, kind).toLowerCase(),
  },
  {
    provider: (id: string) => labelOf(spanishProviders, id),
    model: (id: string) => (id === "nano-banana" ? "Imagen de Gemini" : id === "lmstudio-local" ? "Modelo de LM Studio" : modelLabel(id)),
    kind: (kind: string) => labelOf({ image: "imagen", video: "vídeo", audio: "audio", speech: "voz", music: "música", text: "texto" }, kind).toLowerCase(),
  },
);

export function useModelLabels() {
  return useTexts(modelTexts);
}
