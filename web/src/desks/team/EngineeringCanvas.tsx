import { inDesktopShell } from "../../bridge";
import { Card } from "../../components/ui";
import type { ThreadWorktree } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { GuardChainPanel } from "./GuardChainPanel";
import { RoadmapNotice } from "./RoadmapNotice";
import { RoadmapPanel } from "./RoadmapPanel";
import { ShipPanel } from "./ShipPanel";
import { teamTexts } from "./texts";

/** The engineering desk: the committed roadmap, the guard chain, and shipping the thread's checkout. */
export function EngineeringCanvas({ tenantId, checkout }: { tenantId: string | null; checkout: ThreadWorktree | null }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  if (!inDesktopShell()) return <RoadmapNotice text={c.availableInDesktopApp} />;
  return (
    <Card className="stack">
      {tenantId ? (
        <>
          <RoadmapPanel tenantId={tenantId} />
          <GuardChainPanel tenantId={tenantId} />
        </>
      ) : (
        <p className="muted">{t.noCompany}</p>
      )}
      <ShipPanel checkout={checkout} />
    </Card>
  );
}
