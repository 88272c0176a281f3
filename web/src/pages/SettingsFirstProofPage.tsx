import { Card, PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useScope } from "../shell/scope";
import { briefTexts } from "./brief/brief-texts";
import { FirstProofView } from "./brief/FirstProofView";
import { pageTexts } from "./page-texts";

export default function SettingsFirstProofPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(briefTexts);
  const { current } = useScope();
  return (
    <PageFrame title={p.settingsFirstProof} description={p.settingsFirstProofDescription}>
      <Card title={t.firstProof}>
        {current?.type === "personal" && current.provisioned ? (
          <FirstProofView key={current.id} tenantId={current.id} />
        ) : (
          <p className="muted" data-testid="first-proof-personal-only">
            {t.settingsPersonalOnly}
          </p>
        )}
      </Card>
    </PageFrame>
  );
}
