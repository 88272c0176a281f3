import { ErrorMessage, Skeleton } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useSourceLabel } from "../../lib/labels/sources";
import { useLoad } from "../../lib/use-load";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

/** The guards the runtime applies to this workspace, in the run order it sends. */
export function GuardChainPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const source = useSourceLabel();
  const load = useLoad(() => commands.engineeringGuardChain(tenantId), [tenantId]);
  return (
    <section className="stack" aria-label={t.guards}>
      <h3>{t.guards}</h3>
      {load.state === "loading" ? <Skeleton label={t.guards} /> : null}
      {load.state === "error" ? <ErrorMessage text={failureSentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {load.state === "ok" && load.data.guards.length === 0 ? <p role="status">{t.guardsEmpty}</p> : null}
      {load.state === "ok" && load.data.guards.length > 0 ? (
        <ol className="list" aria-label={t.guards}>
          {load.data.guards.map((g) => (
            <li key={`${g.order}:${g.name}`} className="guard-row">
              <strong>
                {g.builtin && g.name === "audit_log_injector" ? t.guardRunRecording : source(g.name)} · {g.enabled ? t.guardOn : t.guardOff}
                {g.builtin ? ` · ${t.builtin}` : ""}
              </strong>
              <span className="muted">{g.builtin ? t.guardDescription(g.name, g.description, g.enabled) : g.description}</span>
            </li>
          ))}
        </ol>
      ) : null}
    </section>
  );
}
