import { useId, useRef, useState } from "react";
import type { FormEvent } from "react";
import { Search } from "lucide-react";
import { Button } from "../../components/ui";
import { commands } from "../../generated/commands";
import type { JsonValue } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { brainTexts } from "./texts";
import { useServiceUnreachable } from "../../components/ui/ServiceReach";
import { isUnreachableFailure, useFailureSentence } from "../../lib/failure";
import { useEntityKind } from "../../lib/labels/entity-kinds";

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

export interface SearchScope {
  id: string;
  name: string;
}

interface FoundRow extends EntityRow {
  scope: SearchScope;
}

type SearchState =
  | { kind: "idle" }
  | { kind: "searching" }
  | { kind: "found"; rows: FoundRow[]; unread: SearchScope[]; failed: { scope: SearchScope; message: string }[] };

/**
 * Finds entities by name in one workspace, or in each from the all-workspaces view. A workspace
 * whose search did not run is named apart from one that has no match.
 */
export function EntitySearch({ scopeId, scopes }: { scopeId?: string; scopes?: SearchScope[] }) {
  const t = useTexts(brainTexts);
  const kind = useEntityKind();
  const targets = scopes ?? (scopeId ? [{ id: scopeId, name: scopeId }] : []);
  const several = targets.length > 1;
  const [query, setQuery] = useState("");
  const fieldId = useId();
  const [state, setState] = useState<SearchState>({ kind: "idle" });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void search();
  };
  const search = async () => {
    const q = query.trim();
    if (!q || state.kind === "searching" || targets.length === 0) return;
    setState({ kind: "searching" });
    const outcomes = await Promise.all(
      targets.map(async (scope): Promise<{ scope: SearchScope; rows: EntityRow[] | null } | { scope: SearchScope; message: string }> => {
        try {
          const result = await commands.searchBrainEntities(scope.id, q, SEARCH_LIMIT);
          return result.status === "ok" ? { scope, rows: entitiesOf(result.data.entity_graph) } : { scope, message: result.error };
        } catch (err) {
          return { scope, message: String(err) };
        }
      }),
    );
    const rows: FoundRow[] = [];
    const unread: SearchScope[] = [];
    const failed: { scope: SearchScope; message: string }[] = [];
    for (const o of outcomes) {
      if ("message" in o) failed.push({ scope: o.scope, message: o.message });
      else if (o.rows === null) unread.push(o.scope);
      else rows.push(...o.rows.map((r) => ({ ...r, scope: o.scope })));
    }
    setState({ kind: "found", rows, unread, failed });
  };
  const everySearched = state.kind === "found" && state.unread.length === 0 && state.failed.length === 0;
  const unreachable = state.kind === "found" ? (state.failed.find((f) => isUnreachableFailure(f.message))?.message ?? null) : null;
  const retry = useRef<() => void>(() => undefined);
  retry.current = () => void search();
  const saidByPage = useServiceUnreachable(unreachable, () => retry.current());
  const sentence = useFailureSentence();
  return (
    <section className="stack entity-search" aria-label={t.entitiesTitle}>
      <h3>{t.entitiesTitle}</h3>
      <form className="search-field" onSubmit={submit}>
        <label htmlFor={fieldId}>{t.entitiesField}</label>
        <div className="row search-row">
          <input
            id={fieldId}
            placeholder={t.entitiesPlaceholder}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <Button type="submit" icon={<Search size={16} aria-hidden="true" />} disabled={state.kind === "searching" || query.trim() === ""}>
            {t.entitiesSearch}
          </Button>
        </div>
      </form>
      {state.kind === "found"
        ? state.failed
            .filter((f) => !(saidByPage && isUnreachableFailure(f.message)))
            .map((f) => (
              <p key={f.scope.id} role="alert">
                {several ? t.entitiesFailedIn(f.scope.name, sentence(f.message)) : t.entitiesFailed(sentence(f.message))}
              </p>
            ))
        : null}
      {state.kind === "found"
        ? state.unread.map((scope) => (
            <p key={scope.id} role="status">
              {several ? t.entitiesNotReadIn(scope.name) : t.entitiesNotRead}
            </p>
          ))
        : null}
      {everySearched && state.kind === "found" && state.rows.length === 0 ? <p role="status">{t.entitiesNone}</p> : null}
      {state.kind === "found" && state.rows.length > 0 ? (
        <ul className="list entities">
          {state.rows.map((row) => (
            <li key={`${row.scope.id}\u0000${row.id}`} className="list-row">
              <strong>{row.name}</strong>
              {row.type ? <span className="muted">{kind(row.type)}</span> : null}
              {row.mentions !== null ? <span className="muted">{t.mentions(row.mentions)}</span> : null}
              {several ? <span className="muted">{row.scope.name}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
