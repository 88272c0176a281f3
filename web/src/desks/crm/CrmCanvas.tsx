import { useState } from "react";
import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { ComingLater } from "../../pages/parts";
import { CallsTab } from "./CallsTab";
import { crmTexts } from "./texts";

type Tab = "clients" | "calls";

/**
 * The sales desk's canvas. Its calls tab works on the runtime's call pipeline; the client records
 * come with the sales desk and keep their empty state until then.
 */
export function CrmCanvas({ tenantId, later }: { tenantId: string | null; later: { title: string; body: string } }) {
  const t = useTexts(crmTexts);
  const [tab, setTab] = useState<Tab>("clients");
  const tabs: [Tab, string][] = [
    ["clients", t.tabClients],
    ["calls", t.tabCalls],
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
        {tab === "clients" ? (
          <ComingLater title={later.title} body={later.body} />
        ) : tenantId ? (
          <CallsTab key={tenantId} tenantId={tenantId} />
        ) : (
          <p className="muted">{t.noWorkspace}</p>
        )}
      </div>
    </Card>
  );
}
