import { Banner, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type EngineeringRoadmap } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLinearFailure } from "../../lib/labels/linear-failure";
import { useFormatDay, useFormatWhen } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { roadmapNotice } from "./roadmap-state";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

/** The committed roadmap with what it knows about itself: as of when, cut short, last refresh failed. */
export function RoadmapList({ roadmap }: { roadmap: EngineeringRoadmap }) {
  const t = useTexts(teamTexts);
  const when = useFormatWhen();
  const day = useFormatDay();
  const failure = useLinearFailure();
  const notice = roadmapNotice(roadmap);
  return (
    <div className="stack">
      {roadmap.degrade ? <Banner tone="warning" title={t.stale(failure(roadmap.degrade.failure_reason), when(roadmap.degrade.at))} /> : null}
      <p className="muted">{roadmap.synced_at ? t.asOf(when(roadmap.synced_at)) : t.notSynced}</p>
      {notice.kind === "not_configured" ? (
        <p role="status">
          {t.roadmapNotConfigured} <a href="/connect/">{t.connectLinear}</a>
        </p>
      ) : notice.kind === "no_items" ? (
        <p role="status">{t.roadmapNoItems}</p>
      ) : notice.kind === "empty" ? (
        <p role="status">{t.roadmapEmpty}</p>
      ) : (
        <ol className="list" aria-label={t.roadmap}>
          {roadmap.items.map((item) => (
            <li key={item.identifier} className="list-row stack">
              <strong>
                {item.identifier} · {item.title}
              </strong>
              <span className="muted">
                {[item.priority_label, item.state_name, item.team_key, item.due_date ? t.due(day(item.due_date)) : null].filter((x) => x).join(" · ")}
              </span>
            </li>
          ))}
        </ol>
      )}
      {roadmap.truncated ? <p role="note">{t.truncated}</p> : null}
    </div>
  );
}

export function RoadmapPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.engineeringRoadmap(tenantId), [tenantId]);
  return (
    <section className="stack" aria-label={t.roadmap}>
      <h3>{t.roadmap}</h3>
      {load.state === "loading" ? <Skeleton label={t.roadmap} /> : null}
      {load.state === "error" ? <ErrorMessage text={failureSentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {load.state === "ok" ? <RoadmapList roadmap={load.data} /> : null}
    </section>
  );
}
