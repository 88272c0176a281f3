import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";
import { EngineOrderSection } from "./routing";

export default function ConnectPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.connect} description={p.connectDescription}>
      <div className="stack">
        <EngineOrderSection />
        <ComingLater title={p.connectLaterTitle} body={p.connectLaterBody} />
      </div>
    </PageFrame>
  );
}
