import { useState } from "react";
import type { FormEvent } from "react";
import { commands } from "../../generated/commands";
import type { JsonValue } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { brainTexts } from "./texts";

export interface EntityRow {
  id: string;
  name: string;
  type: string | null;
  mentions: number | null;
}

const SEARCH_LIMIT = 20;

/**
 * The entities of an entity graph as the runtime sends it ({ entities: [{ id, name, type,
 * mentions }] }). The graph is opaque to the back end, so a malformed entry is skipped here
 * rather than trusted; null means the search did not run.
 */
export function entitiesOf(graph: JsonValue | null): EntityRow[] | null {
  if (graph === null || typeof graph !== "object" || Array.isArray(graph)) return null;
  const list = (graph as Record<string, JsonValue>).entities;
  if (!Array.isArray(list)) return null;
  const rows: EntityRow[] = [];
  for (const item of list) {
    if (item === null || typeof item !== "object" || Array.isArray(item)) continue;
    const e = item as Record<string, JsonValue>;
    if (typeof e.id !== "string" || typeof e.name !== "string" || e.name.trim() === "") continue;
    rows.push({
      id: e.id,
      name: e.name,
      type: typeof e.type === "string" && e.type !== "" ? e.type : null,
      mentions: typeof e.mentions === "number" && Number.isFinite(e.mentions) ? e.mentions : null,
    });
  }
  return rows;
}

type SearchState = { kind: "idle" } | { kind: "searching" } | { kind: "found"; rows: EntityRow[] | null } | { kind: "failed"; message: string };

export function EntitySearch({ scopeId }: { scopeId: string }) {
  const t = useTexts(brainTexts);
  const [query, setQuery] = useState("");
  const [state, setState] = useState<SearchState>({ kind: "idle" });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const q = query.trim();
    if (!q || state.kind === "searching") return;
    setState({ kind: "searching" });
    const result = await commands.searchBrainEntities(scopeId, q, SEARCH_LIMIT);
    setState(result.status === "ok" ? { kind: "found", rows: entitiesOf(result.data.entity_graph) } : { kind: "failed", message: result.error });
  };
  return (
    <section className="stack entity-search" aria-label={t.entitiesTitle}>
      <h3>{t.entitiesTitle}</h3>
      <form className="row" onSubmit={(e) => void submit(e)}>
        <input aria-label={t.entitiesField} value={query} onChange={(e) => setQuery(e.target.value)} />
        <button type="submit" disabled={state.kind === "searching" || query.trim() === ""}>
          {t.entitiesSearch}
        </button>
      </form>
      {state.kind === "failed" ? <p role="alert">{t.entitiesFailed(state.message)}</p> : null}
      {state.kind === "found" && state.rows === null ? <p role="status">{t.entitiesNotRead}</p> : null}
      {state.kind === "found" && state.rows !== null && state.rows.length === 0 ? <p role="status">{t.entitiesNone}</p> : null}
      {state.kind === "found" && state.rows !== null && state.rows.length > 0 ? (
        <ul className="list entities">
          {state.rows.map((row) => (
            <li key={row.id} className="list-row">
              <strong>{row.name}</strong>
              {row.type ? <span className="muted">{row.type}</span> : null}
              {row.mentions !== null ? <span className="muted">{t.mentions(row.mentions)}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
