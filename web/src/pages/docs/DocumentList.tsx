import { Search } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, Skeleton } from "../../components/ui";
import { commands, type DocumentCatalog, type DocumentEntry } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useFormatDateTime } from "../../lib/format";
import { errorText } from "../../lib/ipc";
import { countLine, kindLabel, sizeLabel } from "./model";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

// The whole catalog can hold thousands of entries; the list shows its first rows and search narrows.
export const LIST_ROWS = 200;
// The back end's largest search page.
export const SEARCH_PAGE = 50;

type Search =
  | { kind: "none" }
  | { kind: "searching"; query: string }
  | { kind: "found"; query: string; files: DocumentEntry[]; total: number; truncated: boolean }
  | { kind: "failed"; query: string; message: string };

function Row({ entry, chosen, onChoose }: { entry: DocumentEntry; chosen: boolean; onChoose: () => void }) {
  const t = useTexts(docsTexts);
  const { language } = useLocale();
  const when = useFormatDateTime();
  const facts = [inertName(entry.folder), kindLabel(entry.kind, t), sizeLabel(entry.sizeBytes, t, language)];
  if (entry.modifiedAt > 0) facts.push(when(entry.modifiedAt));
  return (
    <li className={`docs-entry${chosen ? " docs-entry-chosen" : ""}`} data-document-id={entry.id}>
      <button type="button" className="docs-entry-button" aria-pressed={chosen} onClick={onChoose}>
        <strong>{inertName(entry.name)}</strong>
        <span className="muted">{facts.join(" · ")}</span>
      </button>
    </li>
  );
}

/** The catalog's documents, or one search page of them, with how many show of how many. */
export function DocumentList({
  scopeId,
  catalog,
  chosen,
  onChoose,
}: {
  scopeId: string;
  catalog: DocumentCatalog;
  chosen: string | null;
  onChoose: (entry: DocumentEntry) => void;
}) {
  const t = useTexts(docsTexts);
  const c = useTexts(common);
  const [query, setQuery] = useState("");
  const [search, setSearch] = useState<Search>({ kind: "none" });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const q = query.trim();
    if (q === "") return setSearch({ kind: "none" });
    setSearch({ kind: "searching", query: q });
    try {
      const answer = await commands.documentsSearch(scopeId, q, SEARCH_PAGE);
      setSearch(
        answer.status === "ok"
          ? { kind: "found", query: q, files: answer.data.files, total: answer.data.totalMatched, truncated: answer.data.catalogTruncated }
          : { kind: "failed", query: q, message: answer.error },
      );
    } catch (err) {
      setSearch({ kind: "failed", query: q, message: errorText(err) });
    }
  };

  const rows = search.kind === "found" ? search.files : search.kind === "none" ? catalog.files.slice(0, LIST_ROWS) : [];
  const total = search.kind === "found" ? search.total : catalog.files.length;

  return (
    <div className="stack docs-list">
      <form className="row docs-search" role="search" onSubmit={(e) => void submit(e)}>
        <input
          type="search"
          aria-label={t.searchLabel}
          placeholder={t.searchPlaceholder}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <Button icon={<Search size={16} aria-hidden="true" />} type="submit" busy={search.kind === "searching"}>
          {t.search}
        </Button>
        {search.kind !== "none" ? (
          <Button
            onClick={() => {
              setQuery("");
              setSearch({ kind: "none" });
            }}
          >
            {t.clearSearch}
          </Button>
        ) : null}
      </form>
      {search.kind === "searching" ? <Skeleton lines={3} label={c.loading} /> : null}
      {search.kind === "failed" ? <p role="alert">{t.searchFailed(search.message)}</p> : null}
      {search.kind === "found" || search.kind === "none" ? (
        total === 0 ? (
          <p role="status">{search.kind === "found" ? t.noMatches : t.noDocuments}</p>
        ) : (
          <>
            <p className="muted docs-count" role="status">
              {countLine(rows.length, total, t)}
            </p>
            <ul className="list docs-entries">
              {rows.map((entry) => (
                <Row key={entry.id} entry={entry} chosen={entry.id === chosen} onChoose={() => onChoose(entry)} />
              ))}
            </ul>
          </>
        )
      ) : null}
      {search.kind === "found" && search.truncated && !catalog.truncated ? <p className="muted">{t.truncated}</p> : null}
    </div>
  );
}
