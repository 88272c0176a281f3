import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function SettingsAuditPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsAudit} description={p.settingsAuditDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
