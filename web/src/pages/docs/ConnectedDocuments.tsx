import { useEffect, useState } from "react";
import { Button, Card, Skeleton } from "../../components/ui";
import {
  commands,
  type ConnectedDocumentCatalogResult,
  type ConnectedDocumentItem,
  type ConnectedDocumentSource,
  type DocumentKind,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { ConnectedPreview } from "./ConnectedPreview";
import {
  KINDS,
  kindOptionLabel,
  PAGE_SIZE,
  pageLine,
  readRecent,
  rememberRecent,
  SEARCH_DEBOUNCE_MS,
  sourceLabel,
  SOURCES,
  stateLabel,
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
  if (page.sources.length === 0) return null;
  return (
    <ul className="docs-source-strip" aria-label={t.sourceFilter}>
      {page.sources.map((s) => (
        <li key={s.source} data-source={s.source} data-state={s.status}>
          <strong>{s.label}</strong> <span>{stateLabel(s.status, t)}</span>{" "}
          <span className="muted">{t.sourceDocuments(s.documentCount)}</span>
          {s.failureReason ? <span className="muted"> · {s.failureReason}</span> : null}
        </li>
      ))}
    </ul>
  );
}

function ItemRow({ item, chosen, onChoose }: { item: ConnectedDocumentItem; chosen: boolean; onChoose: () => void }) {
  const t = useTexts(docsTexts);
  const facts = [sourceLabel(item.source, t), kindLabel(item.kind, t)];
  if (item.folder) facts.push(inertName(item.folder));
  if (item.sizeBytes !== null) facts.push(sizeLabel(item.sizeBytes, t));
  return (
    <li className={`docs-entry${chosen ? " docs-entry-chosen" : ""}`} data-document-id={item.documentId}>
      <button type="button" className="docs-entry-button" aria-pressed={chosen} onClick={onChoose}>
        <strong>{inertName(item.name)}</strong>
        <span className="muted">{facts.join(" · ")}</span>
      </button>
    </li>
  );
}

/** The recently previewed documents of the workspace, read again by id each time the page opens. */
function RecentList({
  scopeId,
  recent,
  chosen,
  onChoose,
}: {
  scopeId: string;
  recent: string[];
  chosen: string | null;
  onChoose: (item: ConnectedDocumentItem) => void;
}) {
  const t = useTexts(docsTexts);
  const key = recent.join(",");
  const load = useLoad(() => commands.connectedDocumentsLookup(scopeId, recent), [scopeId, key], recent.length > 0);
  if (recent.length === 0 || load.state === "preview" || load.state === "loading") return null;
  if (load.state === "error") return <p role="alert">{t.recentFailed(load.error)}</p>;
  // Newest first, as the member opened them; ids the catalogue no longer holds are left out.
  const byId = new Map(load.data.items.map((item) => [item.documentId, item]));
  const items = recent.flatMap((id) => byId.get(id) ?? []);
  if (items.length === 0) return null;
  return (
    <div className="stack docs-recent">
      <h3>{t.recentTitle}</h3>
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
    <div className="docs-browser docs-connected">
      <Card className="docs-connected-catalog" title={t.connectedTitle}>
        <div className="stack docs-list">
          {page ? <SourceStrip page={page} /> : null}
          <div className="row" role="search">
            <input
              type="search"
              aria-label={t.connectedSearchLabel}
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
          <RecentList scopeId={scopeId} recent={recent} chosen={chosen?.documentId ?? null} onChoose={choose} />
        </div>
      </Card>
      {chosen ? (
        <ConnectedPreview key={chosen.documentId} scopeId={scopeId} item={chosen} />
      ) : (
        <Card className="docs-connected-preview card-quiet" title={t.previewTitle}>
          <p className="muted">{t.chooseDocument}</p>
        </Card>
      )}
    </div>
  );
}
