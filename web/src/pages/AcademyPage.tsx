import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function AcademyPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.academy} description={p.academyDescription}>
      <ComingLater title={p.academyLaterTitle} body={p.academyLaterBody} />
    </PageFrame>
  );
}
