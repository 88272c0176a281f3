import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useControlTenant } from "./connect/workspaces";
import { Library } from "./docs/Library";
import { docsTexts } from "./docs/texts";
import { pageTexts } from "./page-texts";

export default function DocsPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(docsTexts);
  const scopeId = useControlTenant();
  return (
    <PageFrame title={p.docs} description={p.docsDescription}>
      {scopeId ? <Library key={scopeId} scopeId={scopeId} /> : <p className="muted">{t.noWorkspace}</p>}
    </PageFrame>
  );
}
