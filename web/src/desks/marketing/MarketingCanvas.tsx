import { useState } from "react";
import { Card } from "../../components/ui";
import { Tabs } from "../../components/ui/Tabs";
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
  if (!tenantId) return <p className="muted">{t.noWorkspace}</p>;
  return (
    <Card title={t.canvasTitle} className="marketing-canvas">
      <Tabs
        key={tenantId}
        label={t.canvasTitle}
        idPrefix="marketing"
        value={tab}
        onValueChange={(next) => setTab(next as Tab)}
        tabs={[
          { value: "ideas", label: t.tabIdeas, content: <IdeasTab tenantId={tenantId} /> },
          { value: "calendar", label: t.tabCalendar, content: <CalendarTab tenantId={tenantId} /> },
          { value: "performance", label: t.tabPerformance, content: <PerformanceTab tenantId={tenantId} /> },
          { value: "settings", label: t.tabSettings, content: <SettingsTab tenantId={tenantId} /> },
          { value: "publish", label: t.tabPublish, content: <PublishTab tenantId={tenantId} /> },
        ]}
      />
    </Card>
  );
}
