import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";

export default function ConnectPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.connect} description={p.connectDescription}>
      <ComingLater title={p.connectLaterTitle} body={p.connectLaterBody} />
    </PageFrame>
  );
}
