import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { MASTER_SCOPE_ID } from "../shell/scope-model";
import { useScope } from "../shell/scope";
import { pageTexts } from "./page-texts";
import { KpiEditor } from "./settings/KpiSettings";
import { kpiSettingsTexts } from "./settings/kpi-texts";

export default function SettingsKpisPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(kpiSettingsTexts);
  const { current } = useScope();
  return (
    <PageFrame title={p.settingsKpis} description={p.settingsKpisDescription}>
      {current && current.id !== MASTER_SCOPE_ID ? (
        <KpiEditor tenantId={current.id} />
      ) : (
        <p className="muted">{t.chooseWorkspace}</p>
      )}
    </PageFrame>
  );
}
