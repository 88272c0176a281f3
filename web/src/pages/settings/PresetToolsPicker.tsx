import { ErrorMessage } from "../../components/ui";
import { toolName } from "../../desks/agent/tool-words";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { idList } from "./preset-form";
import { bindableTools, toggled, useServerToolIds } from "./preset-tools";
import { presetTexts } from "./texts";

/** The setup form's bound tools as ticks by name; `value` is the draft's list, one id a line. */
export function PresetToolsPicker({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const t = useTexts(presetTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const servers = useServerToolIds();
  const chosen = idList(value);
  const shown = bindableTools(servers.state === "ok" ? servers.data : [], chosen);

  return (
    <fieldset className="stack preset-tools">
      <legend>{t.toolIds}</legend>
      <p className="field-hint">{t.toolIdsHint}</p>
      <ul className="list preset-tool-choices">
        {shown.map((id) => (
          <li key={id}>
            <label className="choice">
              <input type="checkbox" checked={chosen.includes(id)} onChange={(e) => onChange(toggled(chosen, id, e.target.checked).join("\n"))} />{" "}
              {toolName(id, language)}
            </label>
          </li>
        ))}
      </ul>
      {servers.state === "error" && <ErrorMessage text={servers.error} sentence={t.serverToolsUnread} onRetry={servers.retry} retryLabel={c.tryAgain} />}
    </fieldset>
  );
}
