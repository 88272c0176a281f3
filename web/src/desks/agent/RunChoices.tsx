import type { AgentModel, ReasoningEffort } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { choiceTexts } from "./choice-texts";
import type { RouteGroup, RouteOption } from "./route-options";
import { EFFORTS, MODELS, modelFamilyOf, type ModelFamily, type RunRoute } from "./run-route";

// The composer's account, model and effort pickers.

const GROUPS: RouteGroup[] = ["claude", "codex", "keys", "company", "local"];

/** The model names each lane knows the router's three aliases by. */
const MODEL_NAMES: Record<ModelFamily, Record<Exclude<AgentModel, "auto">, string>> = {
  claude: { haiku: "Claude Haiku", sonnet: "Claude Sonnet", opus: "Claude Opus" },
  openai: { haiku: "GPT-5 nano", sonnet: "GPT-5 mini", opus: "GPT-5" },
  gemini: { haiku: "Gemini Flash-Lite", sonnet: "Gemini Flash", opus: "Gemini Pro" },
};

export function RunChoices({
  options,
  partial,
  accountValue,
  onAccount,
  route,
  model,
  onModel,
  effort,
  onEffort,
}: {
  /** Null when the desk offers no account choice. */
  options: RouteOption[] | null;
  partial: boolean;
  accountValue: string;
  onAccount: (value: string | null) => void;
  route: RunRoute;
  model: AgentModel;
  onModel: (model: AgentModel) => void;
  effort: ReasoningEffort;
  onEffort: (effort: ReasoningEffort) => void;
}) {
  const t = useTexts(choiceTexts);
  const family = modelFamilyOf(route);
  const groupName: Record<RouteGroup, string> = {
    claude: t.groupClaude,
    codex: t.groupCodex,
    keys: t.groupKeys,
    company: t.groupCompany,
    local: t.groupLocal,
  };
  const effortName: Record<ReasoningEffort, string> = {
    auto: t.effortAuto,
    low: t.effortLow,
    medium: t.effortMedium,
    high: t.effortHigh,
    xhigh: t.effortXhigh,
    max: t.effortMax,
  };
  return (
    <>
      {options !== null ? (
        <label>
          {t.account}
          <select value={accountValue} onChange={(e) => onAccount(e.target.value === "" ? null : e.target.value)}>
            <option value="">{t.accountRouted}</option>
            {GROUPS.map((group) => {
              const inGroup = options.filter((o) => o.group === group);
              return inGroup.length === 0 ? null : (
                <optgroup key={group} label={groupName[group]}>
                  {inGroup.map((o) => (
                    <option key={o.value} value={o.value}>
                      {o.label}
                    </option>
                  ))}
                </optgroup>
              );
            })}
          </select>
        </label>
      ) : null}
      {family !== null ? (
        <>
          <label>
            {t.model}
            <select value={model} onChange={(e) => onModel(e.target.value as AgentModel)}>
              {MODELS.map((m) => (
                <option key={m} value={m}>
                  {m === "auto" ? t.modelAuto : MODEL_NAMES[family][m]}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t.effort}
            <select value={effort} onChange={(e) => onEffort(e.target.value as ReasoningEffort)}>
              {EFFORTS.map((level) => (
                <option key={level} value={level}>
                  {effortName[level]}
                </option>
              ))}
            </select>
          </label>
        </>
      ) : (
        <p className="field-hint">{route.kind === "codex" ? t.ownModelCodex : t.ownModelLocal}</p>
      )}
      {partial ? <p className="field-hint">{t.someUnlisted}</p> : null}
    </>
  );
}
