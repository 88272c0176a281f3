import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function DocsPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.docs} description={p.docsDescription}>
      <ComingLater title={p.docsLaterTitle} body={p.docsLaterBody} />
    </PageFrame>
  );
}
