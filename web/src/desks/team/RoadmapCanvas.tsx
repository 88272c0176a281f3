import { inDesktopShell } from "../../bridge";
import { Card, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type WishRecordDto } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { RoadmapNotice } from "./RoadmapNotice";
import { RoadmapPanel } from "./RoadmapPanel";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

/** A wish waiting to be built: triaged to the build lane and not built yet. */
export function readyToBuild(wish: WishRecordDto): boolean {
  return wish.lane === "build" && wish.build_id === null;
}

function WishesToBuild({ tenantId }: { tenantId: string }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.wishList(tenantId), [tenantId]);
  const ready = load.state === "ok" ? load.data.filter(readyToBuild) : [];
  return (
    <section className="stack" aria-label={t.wishesToBuild}>
      <h3>{t.wishesToBuild}</h3>
      {load.state === "loading" ? <Skeleton label={t.wishesToBuild} /> : null}
      {load.state === "error" ? <ErrorMessage text={failureSentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {load.state === "ok" && ready.length === 0 ? <p role="status">{t.noWishes}</p> : null}
      {ready.length > 0 ? (
        <ul className="list" aria-label={t.wishesToBuild}>
          {ready.map((w) => (
            <li key={w.id} className="list-row stack">
              <a href={`/wishes/?wish=${encodeURIComponent(w.id)}`}>{w.raw_text}</a>
              <span className="muted">{t.wants(w.demand_count)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {/* Triage, builds and shipping happen on the wishes page. */}
      <div className="row">
        <a href="/wishes/">{t.allWishes}</a>
        <a href="/wishes/?compose=1">{t.fileWish}</a>
      </div>
    </section>
  );
}

/** The primary desk's roadmap: the committed build order beside the wishes ready to build. */
export function RoadmapCanvas({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  if (!inDesktopShell()) return <RoadmapNotice text={c.availableInDesktopApp} />;
  if (!tenantId) return <RoadmapNotice text={t.noCompany} />;
  return (
    <Card className="stack">
      <div className="row" style={{ alignItems: "flex-start" }}>
        <RoadmapPanel tenantId={tenantId} />
        <WishesToBuild tenantId={tenantId} />
      </div>
    </Card>
  );
}
