import { useState } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { PANEL_SIZE, panelNames } from "./sales-model";
import { salesTexts } from "./sales-texts";
import { FailureText } from "../../components/FailureText";
import { type Reread, useRefusal, uuid } from "./sales-desk-parts";

export function PanelsTab({ tenantId, reread }: { tenantId: string; reread: Reread }) {
  const t = useTexts(salesTexts);
  const c = useTexts(common);
  const refusal = useRefusal(reread);
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmPanels(tenantId), [tenantId, attempt]);
  const [names, setNames] = useState<string[]>(() => Array<string>(PANEL_SIZE).fill(""));
  // One save id per answer, kept for its retries.
  const [saveId, setSaveId] = useState(uuid);
  const [saved, setSaved] = useState(false);
  return (
    <div className="stack">
      <form
        className="stack"
        onSubmit={async (e) => {
          e.preventDefault();
          const admired = panelNames(names);
          const answer = await commands.crmPanelSave(tenantId, saveId, admired, new Date().toISOString());
          if (answer.status === "ok") {
            setSaved(true);
            setSaveId(uuid());
            setAttempt(attempt + 1);
          } else refusal.show(answer.error);
        }}
      >
        <fieldset className="stack">
          <legend>{t.panelNames}</legend>
          {names.map((name, i) => (
            <input
              key={i}
              aria-label={t.panelName(i + 1)}
              value={name}
              onChange={(e) => {
                setNames(names.map((n, j) => (j === i ? e.target.value : n)));
                // Changed names are a new answer; only a retry of the same names reuses its id.
                setSaveId(uuid());
                setSaved(false);
              }}
            />
          ))}
        </fieldset>
        <Button kind="primary" type="submit">{t.savePanel}</Button>
        {saved && <p role="status">{t.panelSaved}</p>}
      </form>
      {load.state === "loading" && <Skeleton lines={2} label={c.loading} />}
      {load.state === "error" && <ErrorMessage text={load.error} onRetry={() => setAttempt(attempt + 1)} retryLabel={c.tryAgain} />}
      {load.state === "ok" &&
        (load.data.panels.length === 0 ? (
          <p className="muted">{t.panelsEmpty}</p>
        ) : (
          <ul className="list">
            {load.data.panels.map((p, i) => (
              <li key={i} className="list-row">
                <span className="muted">{t.savedBy(p.memberId, p.savedAt)}</span>
                <span>{p.admired.join(", ")}</span>
              </li>
            ))}
          </ul>
        ))}
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </div>
  );
}
