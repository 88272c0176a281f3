import { useState, type ReactNode } from "react";
import { Card } from "../../components/ui";
import { Tabs } from "../../components/ui/Tabs";
import { useTexts } from "../../i18n/locale";
import { CallsTab } from "./CallsTab";
import { CoachingTab } from "./CoachingTab";
import { coachingTexts } from "./coaching-texts";
import { SalesDesk, type SalesTab } from "./SalesDesk";
import { salesTexts } from "./sales-texts";
import { crmTexts } from "./texts";

type Tab = SalesTab | "calls" | "coaching";

/**
 * The sales desk's canvas: its deals, clients, statuses and panels over one snapshot, the calls tab
 * and the coaching tab. `accountId` is the composer's Claude account; `onReview` hands a task to the
 * composer; `runsEnded` counts the desk's ended runs, so the coaching notes are read again after one.
 */
export function CrmCanvas({
  tenantId,
  accountId = null,
  onReview,
  runsEnded = 0,
}: {
  tenantId: string | null;
  accountId?: string | null;
  onReview?: (task: string, context: string) => void;
  runsEnded?: number;
}) {
  const t = useTexts(crmTexts);
  const s = useTexts(salesTexts);
  const k = useTexts(coachingTexts);
  const [tab, setTab] = useState<Tab>("deals");
  const tabs: [Tab, string][] = [
    ["deals", s.tabDeals],
    ["clients", t.tabClients],
    ["statuses", s.tabStatuses],
    ["panels", s.tabPanels],
    ["calls", t.tabCalls],
    ["coaching", k.tabCoaching],
  ];
  const panelOf = (key: Tab): ReactNode =>
    !tenantId ? (
      <p className="muted">{t.noWorkspace}</p>
    ) : key === "calls" ? (
      <CallsTab key={tenantId} tenantId={tenantId} />
    ) : key === "coaching" ? (
      <CoachingTab key={tenantId} tenantId={tenantId} accountId={accountId} onReview={onReview} runsEnded={runsEnded} />
    ) : (
      <SalesDesk key={`${tenantId}/${key}`} tenantId={tenantId} tab={key} runsEnded={runsEnded} />
    );
  return (
    <Card title={t.canvasTitle} className="crm-canvas">
      <Tabs
        label={t.canvasTitle}
        idPrefix="crm"
        value={tab}
        onValueChange={(next) => setTab(next as Tab)}
        tabs={tabs.map(([key, label]) => ({ value: key, label, content: panelOf(key) }))}
      />
    </Card>
  );
}
