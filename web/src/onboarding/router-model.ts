// The model router's set-up vocabulary as the interface reads it.

export type {
  ChoiceMode,
  CliKind,
  DetectedCli,
  Preset,
  PresetRoute,
  RouterConfig,
  RouterPresets,
} from "../generated/commands";
import type { ChoiceMode, CliKind, Preset, RouterConfig } from "../generated/commands";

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

export function isSaved(config: RouterConfig | null): config is RouterConfig {
  return !!config && Object.keys(config.provider_choices ?? {}).length > 0 && !!config.updated_utc;
}

export function buildRouterConfig(choices: Record<string, ChoiceMode>, now: Date): RouterConfig {
  return { version: 1, provider_choices: { ...choices }, updated_utc: now.toISOString() };
}

/** The member's own subscription engines, in the back end's provider ids. */
export const ENGINE_NAMES: Record<string, string> = {
  "claude-max": "Claude",
  "openai-codex": "Codex",
};

/**
 * The order with the engine at `index` moved one place up (-1) or down (+1); the same order when
 * the move would leave the list.
 */
export function moveEngine(order: readonly string[], index: number, step: -1 | 1): string[] {
  const target = index + step;
  const next = [...order];
  if (index < 0 || index >= order.length || target < 0 || target >= order.length) return next;
  [next[index], next[target]] = [next[target], next[index]];
  return next;
}
