import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function AcademyPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.academy} description={p.academyDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
