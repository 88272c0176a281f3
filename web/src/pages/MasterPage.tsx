import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function MasterPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.master} description={p.masterDescription}>
      <ComingLater title={p.masterLaterTitle} body={p.masterLaterBody} />
    </PageFrame>
  );
}
