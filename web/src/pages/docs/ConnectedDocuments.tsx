import { useEffect, useState } from "react";
import { FileText } from "lucide-react";
import { Button, Card, EmptyState, Skeleton } from "../../components/ui";
import {
  commands,
  type ConnectedDocumentCatalogResult,
  type ConnectedDocumentItem,
  type ConnectedDocumentSource,
  type DocumentKind,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useSyncFailureWords } from "../../lib/labels/sync-failure";
import { useLoad } from "../../lib/use-load";
import { ConnectedPreview } from "./ConnectedPreview";
import {
  KINDS,
  kindOptionLabel,
  PAGE_SIZE,
  pageLine,
  readImportant,
  readRecent,
  rememberRecent,
  SEARCH_DEBOUNCE_MS,
  sourceLabel,
  SOURCES,
  stateLabel,
  toggleImportant,
} from "./connected-model";
import { kindLabel, sizeLabel } from "./model";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

/** The value once it has stopped changing for `ms`. */
function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

function SourceStrip({ page }: { page: ConnectedDocumentCatalogResult }) {
  const t = useTexts(docsTexts);
  const why = useSyncFailureWords();
  if (page.sources.length === 0) return null;
  return (
    <ul className="docs-source-strip" aria-label={t.sourceFilter}>
      {page.sources.map((s) => (
        <li key={s.source} data-source={s.source} data-state={s.status}>
          <strong>{s.label}</strong> <span>{stateLabel(s.status, t)}</span>{" "}
          <span className="muted">{t.sourceDocuments(s.documentCount)}</span>
          {s.failureReason ? <span className="muted"> · {why(s.failureReason)}</span> : null}
        </li>
      ))}
    </ul>
  );
}

function ItemRow({ item, chosen, onChoose }: { item: ConnectedDocumentItem; chosen: boolean; onChoose: () => void }) {
  const t = useTexts(docsTexts);
  const { language } = useLocale();
  const facts = [sourceLabel(item.source, t), kindLabel(item.kind, t)];
  if (item.folder) facts.push(inertName(item.folder));
  if (item.sizeBytes !== null) facts.push(sizeLabel(item.sizeBytes, t, language));
  return (
    <li className={`docs-entry${chosen ? " docs-entry-chosen" : ""}`} data-document-id={item.documentId}>
      <button type="button" className="docs-entry-button" aria-pressed={chosen} onClick={onChoose}>
        <strong>{inertName(item.name)}</strong>
        <span className="muted">{facts.join(" · ")}</span>
      </button>
    </li>
  );
}

/**
 * A list the page keeps of the workspace's documents (recently previewed, marked important), read
 * again by id each time the page opens.
 */
function KeptList({
  scopeId,
  ids,
  title,
  failed,
  className,
  chosen,
  onChoose,
}: {
  scopeId: string;
  ids: string[];
  title: string;
  failed: (message: string) => string;
  className: string;
  chosen: string | null;
  onChoose: (item: ConnectedDocumentItem) => void;
}) {
  const key = ids.join(",");
  const load = useLoad(() => commands.connectedDocumentsLookup(scopeId, ids), [scopeId, key], ids.length > 0);
  if (ids.length === 0 || load.state === "preview" || load.state === "loading") return null;
  if (load.state === "error") return <p role="alert">{failed(load.error)}</p>;
  // In the list's own order; ids the catalogue no longer holds are left out.
  const byId = new Map(load.data.items.map((item) => [item.documentId, item]));
  const items = ids.flatMap((id) => byId.get(id) ?? []);
  if (items.length === 0) return null;
  return (
    <div className={`stack ${className}`}>
      <h3>{title}</h3>
      <ul className="list docs-entries">
        {items.map((item) => (
          <ItemRow key={item.documentId} item={item} chosen={item.documentId === chosen} onChoose={() => onChoose(item)} />
        ))}
      </ul>
    </div>
  );
}

/** The workspace's documents synced from Drive, OneDrive and GitHub: search, filters, pages, preview. */
export function ConnectedDocuments({ scopeId }: { scopeId: string }) {
  const t = useTexts(docsTexts);
  const c = useTexts(common);
  const [query, setQuery] = useState("");
  const [source, setSource] = useState<ConnectedDocumentSource | null>(null);
  const [kind, setKind] = useState<DocumentKind | null>(null);
  // The page offset belongs to one search and filter choice; another choice starts at the first page.
  const [paging, setPaging] = useState({ of: "", offset: 0 });
  const [chosen, setChosen] = useState<ConnectedDocumentItem | null>(null);
  const [recent, setRecent] = useState<string[]>(() => readRecent(scopeId));
  const [important, setImportant] = useState<string[]>(() => readImportant(scopeId));
  const search = useDebounced(query.trim(), SEARCH_DEBOUNCE_MS);
  const choice = JSON.stringify([search, source, kind]);
  const offset = paging.of === choice ? paging.offset : 0;
  const setOffset = (next: number) => setPaging({ of: choice, offset: next });

  const catalog = useLoad(
    () => commands.connectedDocumentsCatalog(scopeId, search === "" ? null : search, source, kind, PAGE_SIZE, offset),
    [scopeId, search, source, kind, offset],
  );
  const page = catalog.state === "ok" ? catalog.data : null;

  const choose = (item: ConnectedDocumentItem) => {
    setChosen(item);
    setRecent(rememberRecent(scopeId, item.documentId));
  };
  const filtered = search !== "" || source !== null || kind !== null;

  return (
    <div className="docs-browser docs-connected split-view">
      <Card className="docs-connected-catalog" title={t.connectedTitle}>
        <div className="stack docs-list">
          {page ? <SourceStrip page={page} /> : null}
          <div className="row docs-filters" role="search">
            <input
              type="search"
              aria-label={t.connectedSearchLabel}
              placeholder={t.connectedSearchLabel}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            <select
              aria-label={t.sourceFilter}
              value={source ?? ""}
              onChange={(e) => setSource(e.target.value === "" ? null : (e.target.value as ConnectedDocumentSource))}
            >
              <option value="">{t.allSources}</option>
              {SOURCES.map((s) => (
                <option key={s} value={s}>
                  {sourceLabel(s, t)}
                </option>
              ))}
            </select>
            <select
              aria-label={t.kindFilter}
              value={kind ?? ""}
              onChange={(e) => setKind(e.target.value === "" ? null : (e.target.value as DocumentKind))}
            >
              <option value="">{t.allKinds}</option>
              {KINDS.map((k) => (
                <option key={k} value={k}>
                  {page ? kindOptionLabel(k, page.kindCounts, t) : kindLabel(k, t)}
                </option>
              ))}
            </select>
          </div>
          {catalog.state === "preview" ? <p className="muted">{c.availableInDesktopApp}</p> : null}
          {catalog.state === "loading" ? <Skeleton lines={3} label={c.loading} /> : null}
          {catalog.state === "error" ? <p role="alert">{t.connectedFailed(catalog.error)}</p> : null}
          {page ? (
            page.total === 0 && page.items.length === 0 ? (
              <p role="status">{filtered ? t.connectedNoMatches : t.connectedNone}</p>
            ) : (
              <>
                <p className="muted docs-count" role="status">
                  {pageLine(page.offset, page.items.length, page.total, t)}
                </p>
                <ul className="list docs-entries">
                  {page.items.map((item) => (
                    <ItemRow
                      key={item.documentId}
                      item={item}
                      chosen={item.documentId === chosen?.documentId}
                      onChoose={() => choose(item)}
                    />
                  ))}
                </ul>
                <div className="row">
                  <Button disabled={offset === 0} onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}>
                    {t.previousPage}
                  </Button>
                  <Button disabled={!page.hasMore} onClick={() => setOffset(offset + PAGE_SIZE)}>
                    {t.nextPage}
                  </Button>
                </div>
              </>
            )
          ) : null}
          <KeptList
            scopeId={scopeId}
            ids={important}
            title={t.importantTitle}
            failed={t.importantFailed}
            className="docs-important"
            chosen={chosen?.documentId ?? null}
            onChoose={choose}
          />
          <KeptList
            scopeId={scopeId}
            ids={recent}
            title={t.recentTitle}
            failed={t.recentFailed}
            className="docs-recent"
            chosen={chosen?.documentId ?? null}
            onChoose={choose}
          />
        </div>
      </Card>
      {chosen ? (
        <div className="stack">
          <div className="row">
            <Button
              kind="secondary"
              aria-pressed={important.includes(chosen.documentId)}
              onClick={() => setImportant(toggleImportant(scopeId, chosen.documentId))}
            >
              {important.includes(chosen.documentId) ? t.unmarkImportant : t.markImportant}
            </Button>
          </div>
          <ConnectedPreview key={chosen.documentId} scopeId={scopeId} item={chosen} />
        </div>
      ) : (
        <Card className="docs-connected-preview docs-preview-empty card-quiet" title={t.previewTitle}>
          <EmptyState icon={<FileText size={20} />}>{t.chooseDocument}</EmptyState>
        </Card>
      )}
    </div>
  );
}
