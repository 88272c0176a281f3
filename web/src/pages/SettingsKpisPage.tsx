import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function SettingsKpisPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsKpis} description={p.settingsKpisDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
