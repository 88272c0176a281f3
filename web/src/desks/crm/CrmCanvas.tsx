import { useState } from "react";
import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { CallsTab } from "./CallsTab";
import { CoachingTab } from "./CoachingTab";
import { coachingTexts } from "./coaching-texts";
import { SalesDesk, type SalesTab } from "./SalesDesk";
import { salesTexts } from "./sales-texts";
import { crmTexts } from "./texts";

type Tab = SalesTab | "calls" | "coaching";

/** The sales desk's canvas: its deals, clients, statuses and panels over one snapshot, and the calls tab. */
export function CrmCanvas({ tenantId }: { tenantId: string | null }) {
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
  return (
    <Card title={t.canvasTitle} className="crm-canvas">
      <div role="tablist" className="row">
        {tabs.map(([key, label]) => (
          <button key={key} role="tab" type="button" id={`crm-tab-${key}`} aria-selected={tab === key} aria-controls={`crm-panel-${key}`} className={`btn btn-${tab === key ? "primary" : "ghost"}`} onClick={() => setTab(key)}>
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`crm-panel-${tab}`} aria-labelledby={`crm-tab-${tab}`}>
        {!tenantId ? (
          <p className="muted">{t.noWorkspace}</p>
        ) : tab === "calls" ? (
          <CallsTab key={tenantId} tenantId={tenantId} />
        ) : tab === "coaching" ? (
          <CoachingTab key={tenantId} tenantId={tenantId} />
        ) : (
          <SalesDesk key={`${tenantId}/${tab}`} tenantId={tenantId} tab={tab} />
        )}
      </div>
    </Card>
  );
}
