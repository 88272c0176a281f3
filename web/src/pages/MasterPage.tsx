import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function MasterPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.master} description={p.masterDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
