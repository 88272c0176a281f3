import { useRef, useState } from "react";
import { FileText } from "lucide-react";
import { Card, EmptyState } from "../../components/ui";
import { commands, type DocumentCatalog, type DocumentEntry } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useNavigationGuard } from "../../guard/navigation-guard";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { DocumentList } from "./DocumentList";
import { ConnectFolder, FolderList } from "./FolderList";
import { PreviewPanel } from "./PreviewPanel";
import { docsTexts } from "./texts";
import { VaultCard } from "./VaultCard";
import "./docs.css";

/** What the library's state means for the member, when it is not simply ready. */
function AccessNotice({ catalog }: { catalog: DocumentCatalog }) {
  const t = useTexts(docsTexts);
  const lines: string[] = [];
  if (catalog.access === "needs_consent") lines.push(t.accessNeedsConsent);
  else if (catalog.access === "review_required") lines.push(t.accessReviewRequired);
  else if (catalog.access === "paused") lines.push(t.accessPaused);
  if (catalog.truncated) lines.push(t.truncated);
  if (catalog.policy.managed) lines.push(t.policy(catalog.policy.description));
  if (lines.length === 0) return null;
  return (
    <div className="stack docs-access" data-access={catalog.access}>
      {lines.map((line) => (
        <p key={line} role="status">
          {line}
        </p>
      ))}
    </div>
  );
}

/** One workspace's documents: its folders, the catalog with search, a preview, and the vault card. */
export function Library({ scopeId }: { scopeId: string }) {
  const t = useTexts(docsTexts);
  const [round, setRound] = useState(0);
  const catalog = useLoad(() => commands.documentsList(scopeId), [scopeId, round]);
  const [chosen, setChosen] = useState<DocumentEntry | null>(null);
  const reload = () => setRound((n) => n + 1);
  const guard = useNavigationGuard();
  // While the catalog is read again the browser keeps the last one, so an open note editor stays.
  const last = useRef<DocumentCatalog | null>(null);
  if (catalog.state === "ok") last.current = catalog.data;
  const shown = catalog.state === "ok" ? catalog.data : catalog.state === "loading" ? last.current : null;
  const current = chosen && shown?.files.some((f) => f.id === chosen.id) ? chosen : null;

  return (
    <div className="stack docs-library">
      <Card className="docs-folders-card" title={t.foldersTitle}>
        <div className="stack">
          <ConnectFolder scopeId={scopeId} onConnected={reload} />
          <LoadView load={catalog}>
            {(data) => (
              <>
                <AccessNotice catalog={data} />
                <FolderList scopeId={scopeId} roots={data.roots} onChanged={reload} />
              </>
            )}
          </LoadView>
        </div>
      </Card>
      {shown && shown.roots.length > 0 ? (
        <div className="docs-browser split-view">
          <Card className="docs-catalog" title={t.catalogTitle}>
            <DocumentList
              key={shown.indexedAt}
              scopeId={scopeId}
              catalog={shown}
              chosen={current?.id ?? null}
              onChoose={(entry) => {
                // Another document replaces the preview, and an unsaved note edit with it.
                if (entry.id === current?.id || guard.confirmNavigation()) setChosen(entry);
              }}
            />
          </Card>
          {current ? (
            <PreviewPanel key={current.id} scopeId={scopeId} entry={current} />
          ) : (
            <Card className="docs-preview docs-preview-empty card-quiet" title={t.previewTitle}>
              <EmptyState icon={<FileText size={20} />}>{t.chooseDocument}</EmptyState>
            </Card>
          )}
        </div>
      ) : null}
      {/* Few members keep a notes vault in a synced folder: the relocation waits behind a disclosure. */}
      <details className="docs-advanced">
        <summary>{t.advanced}</summary>
        <VaultCard roots={shown?.roots ?? []} />
      </details>
    </div>
  );
}
