import { useState } from "react";
import { ErrorMessage, Skeleton } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useToolGrants } from "../../lib/tool-grants";
import { shownTools, toolName, useAvailableTools } from "./available-tools";
import { toolsTexts } from "./tools-texts";

/** The composer's choice of the tools this desk's runs get in the workspace on screen. */
export function ToolsPicker({ deskSlug, tenantId }: { deskSlug: string; tenantId: string | null }) {
  const t = useTexts(toolsTexts);
  const c = useTexts(common);
  const available = useAvailableTools(tenantId);
  const { grants, setGranted } = useToolGrants(tenantId);
  const [notSaved, setNotSaved] = useState(false);
  const granted = grants[deskSlug] ?? [];

  const body = () => {
    if (tenantId === null) return <p className="muted">{t.noWorkspace}</p>;
    if (available.state === "loading") return <Skeleton lines={2} label={c.loading} />;
    if (available.state === "error") return <ErrorMessage text={t.readFailed} onRetry={available.retry} retryLabel={c.tryAgain} />;
    if (available.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
    const shown = shownTools(available.data, granted);
    if (shown.length === 0) return <p className="muted">{t.noTools}</p>;
    return (
      <ul className="list agent-tools">
        {shown.map(({ key, gone, running }) => {
          const ticked = granted.includes(key);
          // A server that is not running has no tools to give a run: it says so, and is only
          // offered to be unticked.
          const stopped = !gone && !running;
          return (
            <li key={key}>
              <label className="choice">
                <input
                  type="checkbox"
                  checked={ticked}
                  disabled={stopped && !ticked}
                  onChange={(e) => setNotSaved(!setGranted(deskSlug, key, e.target.checked))}
                />{" "}
                {gone ? t.gone(toolName(key, t)) : toolName(key, t)}
              </label>
              {stopped && <p className="field-hint">{t.notRunning}</p>}
            </li>
          );
        })}
      </ul>
    );
  };

  return (
    <fieldset className="stack agent-tools-picker">
      <legend>{t.pickerTitle}</legend>
      <p className="field-hint">{t.pickerHint}</p>
      {body()}
      {notSaved ? <p role="alert">{t.notSaved}</p> : null}
    </fieldset>
  );
}
