import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ContentToCome } from "./parts";

export default function WishesPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.wishes} description={p.wishesDescription}>
      <ContentToCome text={p.pageOnItsWay} />
    </PageFrame>
  );
}
