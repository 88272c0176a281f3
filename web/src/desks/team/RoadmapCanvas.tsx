import { inDesktopShell } from "../../bridge";
import { useState } from "react";
import { Button, Card, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type WishRecordDto } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { Composer, WishDetail } from "../../pages/WishesPage";
import { wishesTexts } from "../../pages/wishes/wishes-texts";
import { RoadmapNotice } from "./RoadmapNotice";
import { RoadmapPanel } from "./RoadmapPanel";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

/** A wish waiting to be built: triaged to the build lane and not built yet. */
export function readyToBuild(wish: WishRecordDto): boolean {
  return wish.lane === "build" && wish.build_id === null;
}

/** A wish that waits for its triage: filed, not sorted into a lane yet. */
export function waitingForTriage(wish: WishRecordDto): boolean {
  return wish.status === "submitted";
}

function WishRows({ label, wishes, open, onOpen }: { label: string; wishes: WishRecordDto[]; open: string | null; onOpen: (id: string) => void }) {
  const t = useTexts(teamTexts);
  const w = useTexts(wishesTexts);
  return (
    <ul className="list" aria-label={label}>
      {wishes.map((wish) => (
        <li key={wish.id} className="list-row" aria-current={open === wish.id || undefined}>
          <div className="stack">
            {/* The wishes page keeps its runs and its shipping; here it is triaged or its build recorded. */}
            <a href={`/wishes/?wish=${encodeURIComponent(wish.id)}`}>{wish.raw_text}</a>
            <span className="muted">{t.wants(wish.demand_count)}</span>
          </div>
          <Button size="sm" disabled={open === wish.id} onClick={() => onOpen(wish.id)}>
            {w.open}
          </Button>
        </li>
      ))}
    </ul>
  );
}

/**
 * The wishes beside the roadmap: filed here, those waiting for triage and those ready to build, each
 * opened in place to triage it or record its build.
 */
function WishesToBuild({ tenantId }: { tenantId: string }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.wishList(tenantId), [tenantId]);
  const [open, setOpen] = useState<string | null>(null);
  const wishes = load.state === "ok" ? load.data : [];
  const ready = wishes.filter(readyToBuild);
  const triage = wishes.filter(waitingForTriage);
  return (
    <section className="stack" aria-label={t.wishesToBuild}>
      <Composer tenantId={tenantId} listed={new Set(wishes.map((w) => w.id))} onFiled={load.retry} step={open} />
      <h3>{t.wishesToBuild}</h3>
      {load.state === "loading" ? <Skeleton label={t.wishesToBuild} /> : null}
      {load.state === "error" ? <ErrorMessage text={failureSentence(load.error, t, c.notInThisVersion)} onRetry={load.retry} retryLabel={c.tryAgain} /> : null}
      {load.state === "ok" && ready.length === 0 ? <p role="status">{t.noWishes}</p> : null}
      {ready.length > 0 ? <WishRows label={t.wishesToBuild} wishes={ready} open={open} onOpen={setOpen} /> : null}
      {triage.length > 0 ? (
        <>
          <h3>{t.wishesToTriage}</h3>
          <WishRows label={t.wishesToTriage} wishes={triage} open={open} onOpen={setOpen} />
        </>
      ) : null}
      {open && <WishDetail key={open} tenantId={tenantId} wishId={open} onClose={() => setOpen(null)} onChanged={load.retry} />}
      <div className="row">
        <a href="/wishes/">{t.allWishes}</a>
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
