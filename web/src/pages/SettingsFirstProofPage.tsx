import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function SettingsFirstProofPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsFirstProof} description={p.settingsFirstProofDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
