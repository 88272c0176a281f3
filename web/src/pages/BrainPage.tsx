import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function BrainPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.brain} description={p.brainDescription}>
      <ComingLater title={p.brainLaterTitle} body={p.brainLaterBody} />
    </PageFrame>
  );
}
