import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function WatercoolerPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.watercooler} description={p.watercoolerDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
