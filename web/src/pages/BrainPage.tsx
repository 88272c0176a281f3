import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { AskBrain } from "./brain/AskBrain";
import { EntitySearch } from "./brain/EntitySearch";
import { brainTexts } from "./brain/texts";
import { useControlTenant } from "./connect/workspaces";
import { pageTexts } from "./page-texts";

export default function BrainPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(brainTexts);
  const scopeId = useControlTenant();
  return (
    <PageFrame title={p.brain} description={p.brainDescription}>
      {scopeId ? (
        <div className="stack">
          <AskBrain scopeId={scopeId} />
          <EntitySearch scopeId={scopeId} />
        </div>
      ) : (
        <p className="muted">{t.noWorkspace}</p>
      )}
    </PageFrame>
  );
}
