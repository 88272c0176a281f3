import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function WatercoolerPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.watercooler} description={p.watercoolerDescription}>
      <ComingLater title={p.watercoolerLaterTitle} body={p.watercoolerLaterBody} />
    </PageFrame>
  );
}
