import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { ActingWorkspace } from "./connect/ActingWorkspace";
import { useControlTenant } from "./connect/workspaces";
import { ConnectedDocuments } from "./docs/ConnectedDocuments";
import { Library } from "./docs/Library";
import { docsTexts } from "./docs/texts";
import { pageTexts } from "./page-texts";

export default function DocsPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(docsTexts);
  const scopeId = useControlTenant();
  return (
    <PageFrame title={p.docs} description={p.docsDescription}>
      <ActingWorkspace />
      {scopeId ? (
        <div className="stack">
          <Library key={scopeId} scopeId={scopeId} />
          <ConnectedDocuments key={`connected-${scopeId}`} scopeId={scopeId} />
        </div>
      ) : (
        <p className="muted">{t.noWorkspace}</p>
      )}
    </PageFrame>
  );
}
