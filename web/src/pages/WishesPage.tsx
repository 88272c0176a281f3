import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function WishesPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.wishes} description={p.wishesDescription}>
      <ComingLater title={p.wishesLaterTitle} body={p.wishesLaterBody} />
    </PageFrame>
  );
}
