// The model router's set-up vocabulary as the interface reads it.

export type CliKind = "claude" | "codex" | "gemini" | "ollama" | "lmstudio";
export type ChoiceMode = "primary" | "fallback" | "disabled";

export interface DetectedCli {
  kind: CliKind;
  binary: string;
  path: string;
  version: string | null;
  daemon_running: boolean | null;
  version_supported: boolean | null;
  minimum_version: string | null;
}

export interface PresetRoute {
  provider: string;
  cli: CliKind | null;
  model: string;
  reason: string;
  requires_api_key: string | null;
}

export interface Preset {
  category: string;
  label: string;
  primary: PresetRoute | null;
  fallback: PresetRoute | null;
}

export interface RouterPresets {
  detected: DetectedCli[];
  presets: Preset[];
  needs_api_key_fallback: boolean;
}

export interface RouterConfig {
  version: number;
  provider_choices: Record<string, ChoiceMode>;
  updated_utc?: string;
}

export interface ClaudeCliStatus {
  installed: boolean;
  install_url?: string | null;
  version?: string | null;
  path?: string | null;
}

export const CLI_NAMES: Record<CliKind, string> = {
  claude: "Claude",
  codex: "Codex",
  gemini: "Gemini",
  ollama: "Ollama",
  lmstudio: "LM Studio",
};

/** The first choice offered: primary when the category has one, else fallback, else skip. */
export function defaultChoice(preset: Preset): ChoiceMode {
  if (preset.primary) return "primary";
  if (preset.fallback) return "fallback";
  return "disabled";
}

export function isSaved(config: RouterConfig | null): boolean {
  return !!config && Object.keys(config.provider_choices ?? {}).length > 0 && !!config.updated_utc;
}

export function buildRouterConfig(choices: Record<string, ChoiceMode>, now: Date): RouterConfig {
  return { version: 1, provider_choices: { ...choices }, updated_utc: now.toISOString() };
}
