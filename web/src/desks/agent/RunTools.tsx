import { useTexts } from "../../i18n/locale";
import { toolName } from "./available-tools";
import { toolsTexts } from "./tools-texts";

/** Which granted tools a run started with, by the names the member knows them by. */
export function RunTools({ keys }: { keys: readonly string[] }) {
  const t = useTexts(toolsTexts);
  return (
    <p className="muted agent-run-tools" role="note">
      {keys.length === 0 ? t.runNoTools : t.runTools(keys.map((key) => toolName(key, t)).join(", "))}
    </p>
  );
}
