import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function SettingsAuditPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsAudit} description={p.settingsAuditDescription}>
      <ComingLater title={p.settingsAuditLaterTitle} body={p.settingsAuditLaterBody} />
    </PageFrame>
  );
}
