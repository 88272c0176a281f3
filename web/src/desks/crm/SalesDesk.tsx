import { useRef, useState } from "react";
import { ErrorMessage, Skeleton } from "../../components/ui";
import { useSaidByPage } from "../../components/ui/ServiceReach";
import { commands, type CrmSnapshot } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { BroadcastEvents, useBroadcast } from "../../lib/events";
import { refusalSentence } from "./sales-model";
import { SalesDeskOff, deskIsOff } from "./SalesDeskOff";
import { salesTexts, stageName } from "./sales-texts";
import { ClientsTab } from "./SalesClients";
import { DealsTab } from "./SalesDeals";
import { PanelsTab } from "./SalesPanels";
import { StatusesTab } from "./SalesStatuses";

export type SalesTab = "deals" | "clients" | "statuses" | "panels";

/** The sales desk's own tabs over one snapshot read; a refusal that needs a fresh read reads it again. */
export function SalesDesk({ tenantId, tab, runsEnded = 0 }: { tenantId: string; tab: SalesTab; runsEnded?: number }) {
  const t = useTexts(salesTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmSnapshot(tenantId), [tenantId, attempt]);
  const reread = () => setAttempt((n) => n + 1);
  useBroadcast(BroadcastEvents.salesDeskTurnedOn, (turnedOn) => turnedOn === tenantId && reread());
  // Beside a page that says the service is out of reach, the desk says nothing of its own.
  const saidByPage = useSaidByPage(load.state === "error" ? load.error : null, reread);
  // While a fresh read runs the tab keeps the last one on screen, so open cards and forms stay.
  const last = useRef<CrmSnapshot | null>(null);
  if (load.state === "ok") last.current = load.data;
  if (load.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
  if (load.state === "loading" && last.current === null) return <Skeleton lines={3} label={c.loading} />;
  if (load.state === "error") {
    if (deskIsOff(load.error)) return <SalesDeskOff tenantId={tenantId} />;
    if (saidByPage) return null;
    return <ErrorMessage text={refusalSentence(load.error, language)} onRetry={reread} retryLabel={c.tryAgain} />;
  }
  const snapshot = load.state === "ok" ? load.data : last.current;
  if (snapshot === null) return null;
  switch (tab) {
    case "deals":
      return <DealsTab tenantId={tenantId} snapshot={snapshot} runsEnded={runsEnded} reread={reread} />;
    case "clients":
      return <ClientsTab tenantId={tenantId} snapshot={snapshot} reread={reread} />;
    case "statuses":
      // Only a member who may set them edits the statuses; everyone else sees them.
      return snapshot.canEditPipeline === true ? (
        <StatusesTab tenantId={tenantId} snapshot={snapshot} reread={reread} />
      ) : (
        <ul className="list">
          {(snapshot.pipeline ?? []).map((st) => (
            <li key={st.name} className="list-row">
              {st.name} · {stageName(st.stage, t)}
            </li>
          ))}
        </ul>
      );
    case "panels":
      return <PanelsTab tenantId={tenantId} reread={reread} />;
  }
}
