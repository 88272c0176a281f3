import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useScope } from "../shell/scope";
import { MasterBoard } from "./master/MasterBoard";
import { pageTexts } from "./page-texts";

export default function MasterPage() {
  const p = useTexts(pageTexts);
  const { scopes } = useScope();
  return (
    <PageFrame title={p.master} description={p.masterDescription}>
      <MasterBoard scopes={scopes} />
    </PageFrame>
  );
}
