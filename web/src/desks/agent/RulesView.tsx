import { commands } from "../../generated/commands";
import { useLoad } from "../../lib/use-load";
import { useTexts } from "../../i18n/locale";
import { agentDeskTexts } from "./texts";
import { rulesState } from "./review";

/** What the desk's teammate carries: the rendered block, switched off, or refused for size. */
export function RulesView({ mode }: { mode: "on" | "off" }) {
  const t = useTexts(agentDeskTexts);
  const view = useLoad(() => commands.agentOperatingRules(mode), [mode]);
  let body;
  if (view.state === "loading" || view.state === "preview") body = null;
  else if (view.state === "error") body = <p role="alert">{t.rulesFailed(view.error)}</p>;
  else {
    const v = view.data;
    const state = rulesState(v, mode);
    body =
      state === "oversize" ? (
        <p role="status">{t.rulesOversize(v.oversizeBytes ?? 0, v.budgetBytes)}</p>
      ) : state === "off" ? (
        <p role="status">{t.rulesOff}</p>
      ) : state === "none" ? (
        <p role="status">{t.rulesNone}</p>
      ) : (
        <>
          <p role="status">
            {state === "empty" ? t.rulesEmpty : t.rulesCarried(v.ruleCount, v.totalRules)} {t.rulesBytes(v.bytes, v.budgetBytes)}
          </p>
          {state === "carried" ? <pre className="agent-rules">{v.block}</pre> : null}
        </>
      );
  }
  return (
    <details className="agent-rules-view">
      <summary>{t.rulesTitle}</summary>
      {body}
    </details>
  );
}

