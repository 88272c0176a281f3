import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function SettingsFirstProofPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.settingsFirstProof} description={p.settingsFirstProofDescription}>
      <ComingLater title={p.settingsFirstProofLaterTitle} body={p.settingsFirstProofLaterBody} />
    </PageFrame>
  );
}
