import { Button, PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useScope, useScopeName } from "../shell/scope";
import { pageTexts } from "./page-texts";
import { KpiEditor } from "./settings/KpiSettings";
import { kpiSettingsTexts } from "./settings/kpi-texts";

/** From a personal, practice or all-workspaces scope: where the cards live, with the way there. */
function KpisElsewhere() {
  const t = useTexts(kpiSettingsTexts);
  const { scopes, setCurrent } = useScope();
  const nameOf = useScopeName();
  const companies = scopes.filter((s) => s.type === "company" && s.provisioned);
  return (
    <div className="stack" data-testid="kpis-company-only">
      <p className="muted">{companies.length > 0 ? t.companyOnly : t.noCompany}</p>
      {companies.length > 0 && (
        <div className="row">
          {companies.map((s) => (
            <Button key={s.id} onClick={() => void setCurrent(s.id)}>
              {t.openWorkspace(nameOf(s))}
            </Button>
          ))}
        </div>
      )}
    </div>
  );
}

export default function SettingsKpisPage() {
  const p = useTexts(pageTexts);
  const { current } = useScope();
  return (
    <PageFrame title={p.settingsKpis} description={p.settingsKpisDescription}>
      {current?.type === "company" ? <KpiEditor key={current.id} tenantId={current.id} approvals /> : <KpisElsewhere />}
    </PageFrame>
  );
}
