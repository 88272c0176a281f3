import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function SettingsKpisPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsKpis} description={p.settingsKpisDescription}>
      <ComingLater title={p.settingsKpisLaterTitle} body={p.settingsKpisLaterBody} />
    </PageFrame>
  );
}
