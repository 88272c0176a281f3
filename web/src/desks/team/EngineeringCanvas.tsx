import { inDesktopShell } from "../../bridge";
import { Card } from "../../components/ui";
import type { ThreadWorktree } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { EngineSetting } from "../../pages/settings/Agents";
import { GuardChainPanel } from "./GuardChainPanel";
import { RoadmapNotice } from "./RoadmapNotice";
import { RoadmapPanel } from "./RoadmapPanel";
import { ShipPanel } from "./ShipPanel";
import { teamTexts } from "./texts";

/**
 * The engineering desk: the committed roadmap, the guard chain, shipping the thread's checkout, and
 * whether its sessions may run on the member's own coding programs.
 */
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
      <section className="stack" aria-label={t.ownPrograms}>
        <h3>{t.ownPrograms}</h3>
        <EngineSetting />
      </section>
    </Card>
  );
}
