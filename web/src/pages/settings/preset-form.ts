import type { JsonValue, ModelPreset, ModelPresetCreateInput, ModelPresetUpdateInput, ResolveContext } from "../../generated/commands";

// The preset editor's fields as typed, and how they become what the runtime is sent.

export interface PresetDraft {
  id: string;
  title: string;
  systemPrompt: string;
  modelId: string;
  /** One id per line or separated by commas. */
  toolIds: string;
  knowledgeIds: string;
  /** JSON text; blank means none. */
  modelParams: string;
}

export type PresetProblem = "id" | "title" | "modelId" | "modelParams";

export const EMPTY_DRAFT: PresetDraft = { id: "", title: "", systemPrompt: "", modelId: "", toolIds: "", knowledgeIds: "", modelParams: "" };

export function draftOf(preset: ModelPreset): PresetDraft {
  return {
    id: preset.id,
    title: preset.title,
    systemPrompt: preset.system_prompt,
    modelId: preset.model_id,
    toolIds: preset.bound_tool_ids.join("\n"),
    knowledgeIds: preset.knowledge_source_ids.join("\n"),
    modelParams: preset.model_params === null ? "" : JSON.stringify(preset.model_params, null, 2),
  };
}

/** The ids of a list field: trimmed, blanks dropped, each once, in the order typed. */
export function idList(text: string): string[] {
  const seen = new Set<string>();
  for (const part of text.split(/[\n,]/)) {
    const id = part.trim();
    if (id) seen.add(id);
  }
  return [...seen];
}

function params(text: string): { ok: true; value: JsonValue | null } | { ok: false } {
  if (!text.trim()) return { ok: true, value: null };
  try {
    const value = JSON.parse(text) as JsonValue;
    // Parameters are named settings; a bare number or list is a typing slip.
    if (value === null || typeof value !== "object" || Array.isArray(value)) return { ok: false };
    return { ok: true, value };
  } catch {
    return { ok: false };
  }
}

function problems(draft: PresetDraft, withId: boolean, parsed: ReturnType<typeof params>): PresetProblem[] {
  const found: PresetProblem[] = [];
  if (withId && !/^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/.test(draft.id.trim())) found.push("id");
  if (!draft.title.trim()) found.push("title");
  if (!draft.modelId.trim()) found.push("modelId");
  if (!parsed.ok) found.push("modelParams");
  return found;
}

export function createInput(draft: PresetDraft): { ok: true; input: ModelPresetCreateInput } | { ok: false; problems: PresetProblem[] } {
  const parsed = params(draft.modelParams);
  const found = problems(draft, true, parsed);
  if (found.length > 0 || !parsed.ok) return { ok: false, problems: found };
  return {
    ok: true,
    input: {
      id: draft.id.trim(),
      title: draft.title.trim(),
      system_prompt: draft.systemPrompt,
      model_id: draft.modelId.trim(),
      bound_tool_ids: idList(draft.toolIds),
      knowledge_source_ids: idList(draft.knowledgeIds),
      ...(parsed.value !== null ? { model_params: parsed.value } : {}),
    },
  };
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/**
 * Only the fields the member changed: an update names what it changes, so an edit made elsewhere
 * to another field is not written back over.
 */
export function updateInput(
  original: ModelPreset,
  draft: PresetDraft,
): { ok: true; input: ModelPresetUpdateInput } | { ok: false; problems: PresetProblem[] } {
  const parsed = params(draft.modelParams);
  const found = problems(draft, false, parsed);
  if (found.length > 0 || !parsed.ok) return { ok: false, problems: found };
  const input: ModelPresetUpdateInput = {};
  if (draft.title.trim() !== original.title) input.title = draft.title.trim();
  if (draft.systemPrompt !== original.system_prompt) input.system_prompt = draft.systemPrompt;
  if (draft.modelId.trim() !== original.model_id) input.model_id = draft.modelId.trim();
  const tools = idList(draft.toolIds);
  if (!sameList(tools, original.bound_tool_ids)) input.bound_tool_ids = tools;
  const knowledge = idList(draft.knowledgeIds);
  if (!sameList(knowledge, original.knowledge_source_ids)) input.knowledge_source_ids = knowledge;
  if (JSON.stringify(parsed.value) !== JSON.stringify(original.model_params ?? null)) input.model_params = parsed.value;
  return { ok: true, input };
}

const BUILTIN_NAMES = {
  "builtin-assistant": "builtinAssistant",
  "builtin-researcher": "builtinResearcher",
  "builtin-writer": "builtinWriter",
  "builtin-analyst": "builtinAnalyst",
} as const;

type BuiltinNames = Record<(typeof BUILTIN_NAMES)[keyof typeof BUILTIN_NAMES], string>;

/** A preset's name as the member reads it: a built-in one in the page's language, any other as stored. */
export function presetName(preset: ModelPreset, names: BuiltinNames): string {
  if (!preset.is_builtin || !Object.hasOwn(BUILTIN_NAMES, preset.id)) return preset.title;
  return names[BUILTIN_NAMES[preset.id as keyof typeof BUILTIN_NAMES]];
}

/** Built-in presets first, each group in the order the runtime gave. */
export function builtinsFirst(presets: readonly ModelPreset[]): ModelPreset[] {
  return [...presets.filter((p) => p.is_builtin), ...presets.filter((p) => !p.is_builtin)];
}

/**
 * The values a preview renders: "name=value" lines become `extra_variables`, which is always sent
 * (the runtime requires it, empty or not); a line without "=" is reported back.
 */
export function resolveContext(
  userName: string,
  groups: string,
  variables: string,
): { ok: true; context: ResolveContext } | { ok: false; badLine: string } {
  const extra: Record<string, string> = {};
  for (const line of variables.split("\n")) {
    if (!line.trim()) continue;
    const at = line.indexOf("=");
    const name = at < 0 ? "" : line.slice(0, at).trim();
    if (!name) return { ok: false, badLine: line.trim() };
    extra[name] = line.slice(at + 1).trim();
  }
  const groupList = idList(groups);
  return {
    ok: true,
    context: {
      ...(userName.trim() ? { user_name: userName.trim() } : {}),
      ...(groupList.length > 0 ? { user_groups: groupList } : {}),
      extra_variables: extra,
    },
  };
}
