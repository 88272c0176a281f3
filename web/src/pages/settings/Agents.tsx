import { useState } from "react";
import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText, isCommandNotFound, type Result } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { agentsTexts } from "./agents-texts";

type Texts = (typeof agentsTexts)["en"];

// The back end's one failure a member can understand without its wording: no data folder at all.
const NO_DATA_FOLDER = "io error: no app data dir";

/** A failure of the switch's commands as the member reads it. */
function explained(t: Texts, error: string): string {
  return error.trim() === NO_DATA_FOLDER ? t.noDataFolder : error;
}

function EngineSwitch({ stored }: { stored: boolean }) {
  const t = useTexts(agentsTexts);
  const c = useTexts(common);
  const [enabled, setEnabled] = useState(stored);
  // The value being written; the switch shows it, and takes no other change, until the answer.
  const [pending, setPending] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);

  const change = async (next: boolean) => {
    if (pending !== null) return;
    setPending(next);
    setError(null);
    let answer: Result<null, string>;
    try {
      answer = await commands.claudeCodeEngineSet(next);
    } catch (e) {
      answer = { status: "error", error: errorText(e) };
    }
    setPending(null);
    // A failed write leaves the file as it was, so the switch goes back to the stored value.
    if (answer.status === "ok") setEnabled(next);
    else setError(answer.error);
  };

  const busy = pending !== null;
  return (
    <div className="stack">
      <label className="choice">
        <input
          type="checkbox"
          role="switch"
          checked={pending ?? enabled}
          disabled={busy}
          aria-busy={busy || undefined}
          aria-describedby="settings-agents-hint"
          onChange={(e) => void change(e.target.checked)}
        />{" "}
        {t.engineSwitch}
      </label>
      <p className="field-hint" id="settings-agents-hint">
        {t.engineHint}
      </p>
      <p role="status">{busy ? t.saving : enabled ? t.engineOn : t.engineOff}</p>
      <p className="muted">{t.nextSession}</p>
      {error !== null && (
        <p className="field-error" role="alert">
          {isCommandNotFound(error) ? c.notInThisVersion : t.notChanged(explained(t, error))}
        </p>
      )}
    </div>
  );
}

/** The engine switch with its stored value, for Settings and the Master board's "Run on". */
export function EngineSetting() {
  const t = useTexts(agentsTexts);
  const setting = useLoad(() => commands.claudeCodeEngineGet(), []);
  const load = setting.state === "error" ? { ...setting, error: explained(t, setting.error) } : setting;
  return <LoadView load={load}>{(enabled) => <EngineSwitch stored={enabled} />}</LoadView>;
}

/** Whether agent sessions may run on the member's own Claude Code and Codex programs. */
export function AgentsSection() {
  const t = useTexts(agentsTexts);
  return (
    <section id="settings-agents">
      <Card title={t.title}>
        <EngineSetting />
      </Card>
    </section>
  );
}
