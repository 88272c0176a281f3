import { useState } from "react";
import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { IdeasTab } from "./IdeasTab";
import { PublishTab } from "./PublishTab";
import { SettingsTab } from "./SettingsTab";
import { marketingTexts } from "./texts";
import { CalendarTab, PerformanceTab } from "./ViewsTabs";

type Tab = "ideas" | "calendar" | "performance" | "settings" | "publish";

/** Brisel's canvas: content ideas, the calendar, performance, the desk's settings and the publish queue. */
export function MarketingCanvas({ tenantId }: { tenantId: string | null }) {
  const t = useTexts(marketingTexts);
  const [tab, setTab] = useState<Tab>("ideas");
  const tabs: [Tab, string][] = [
    ["ideas", t.tabIdeas],
    ["calendar", t.tabCalendar],
    ["performance", t.tabPerformance],
    ["settings", t.tabSettings],
    ["publish", t.tabPublish],
  ];
  if (!tenantId) return <p className="muted">{t.noWorkspace}</p>;
  return (
    <Card title={t.canvasTitle} className="marketing-canvas">
      <div role="tablist" className="row">
        {tabs.map(([key, label]) => (
          <button
            key={key}
            role="tab"
            type="button"
            id={`marketing-tab-${key}`}
            aria-selected={tab === key}
            aria-controls={`marketing-panel-${key}`}
            className={`btn btn-${tab === key ? "primary" : "ghost"}`}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`marketing-panel-${tab}`} aria-labelledby={`marketing-tab-${tab}`} key={tenantId}>
        {tab === "ideas" && <IdeasTab tenantId={tenantId} />}
        {tab === "calendar" && <CalendarTab tenantId={tenantId} />}
        {tab === "performance" && <PerformanceTab tenantId={tenantId} />}
        {tab === "settings" && <SettingsTab tenantId={tenantId} />}
        {tab === "publish" && <PublishTab tenantId={tenantId} />}
      </div>
    </Card>
  );
}
