import { useEffect, useMemo, useState } from "react";
import { Network } from "lucide-react";
import { EmptyState, SkeletonRows, TextField } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { backlinksOf, categoriesOf, coMentionsOf, coverageOf, filterEntities, mergeGraphs, readGraph, type BrainGraph as Graph, type CoverageFigure, type Related } from "./graph";
import { brainTexts } from "./texts";
import { entityKindOf, useEntityKind } from "../../lib/labels/entity-kinds";
import { useServiceUnreachable } from "../../components/ui/ServiceReach";
import { isUnreachableFailure, useFailureSentence } from "../../lib/failure";

export interface GraphScope {
  id: string;
  name: string;
}

interface ScopeOutcome {
  scope: GraphScope;
  graph: Graph | null;
  coverage: CoverageFigure[] | null;
  error: string | null;
}

type GraphState = { kind: "loading" } | { kind: "ready"; outcomes: ScopeOutcome[] };

// Kinds the runtime does not keep share one "other" category rather than each showing its word.
function byKind(graph: Graph): Graph {
  return { ...graph, entities: graph.entities.map((e) => ({ ...e, type: entityKindOf(e.type) })) };
}

async function readScope(scope: GraphScope): Promise<ScopeOutcome> {
  try {
    const result = await commands.graphWholeBrain(scope.id, null);
    if (result.status === "error") return { scope, graph: null, coverage: null, error: result.error };
    return { scope, graph: readGraph(scope.id, result.data.entity_graph), coverage: coverageOf(result.data.ingest_coverage), error: null };
  } catch (e) {
    return { scope, graph: null, coverage: null, error: String(e) };
  }
}

function Coverage({ outcome, named }: { outcome: ScopeOutcome; named: boolean }) {
  const t = useTexts(brainTexts);
  if (!outcome.coverage) return null;
  const figures = outcome.coverage.map((f) => t.coverageFigure(f.key, f.value)).join(" · ");
  return <li className="muted">{named ? `${outcome.scope.name}: ${figures}` : figures}</li>;
}

function RelatedList({ title, items, onPick, scopeName }: { title: string; items: Related[]; onPick: (key: string) => void; scopeName: (id: string) => string | null }) {
  const t = useTexts(brainTexts);
  return (
    <section className="stack" aria-label={title}>
      <h4>{title}</h4>
      {items.length === 0 ? (
        <p className="muted">{t.graphNoneRelated}</p>
      ) : (
        <ul className="list">
          {items.map(({ entity, weight }) => (
            <li key={entity.key} className="list-row">
              <button type="button" className="link-button" onClick={() => onPick(entity.key)}>
                {entity.name}
              </button>
              {scopeName(entity.scopeId) ? <span className="muted">{scopeName(entity.scopeId)}</span> : null}
              <span className="muted">{t.together(weight)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * The entity graph of one workspace, or of every reachable one from the all-workspaces view: the
 * categories, a name filter, and for a chosen entity its backlinks and co-mentions. A workspace
 * that cannot be read is named; the others still show.
 */
export function BrainGraph({ scopes, initialFilter = "" }: { scopes: GraphScope[]; initialFilter?: string }) {
  const t = useTexts(brainTexts);
  const kind = useEntityKind();
  const [state, setState] = useState<GraphState>({ kind: "loading" });
  const [attempt, setAttempt] = useState(0);
  const [category, setCategory] = useState<string | null>(null);
  const [filter, setFilter] = useState(initialFilter);
  const [selected, setSelected] = useState<string | null>(null);
  const scopeKey = scopes.map((s) => s.id).join("\u0000");

  useEffect(() => setFilter(initialFilter), [initialFilter]);

  useEffect(() => {
    let live = true;
    setState({ kind: "loading" });
    setSelected(null);
    void Promise.all(scopes.map(readScope)).then((outcomes) => {
      if (live) setState({ kind: "ready", outcomes });
    });
    return () => {
      live = false;
    };
    // The scope list is compared by its ids.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeKey, attempt]);

  const unreachable = state.kind === "ready" ? (state.outcomes.find((o) => o.error !== null && isUnreachableFailure(o.error))?.error ?? null) : null;
  const saidByPage = useServiceUnreachable(unreachable, () => setAttempt((n) => n + 1));
  const sentence = useFailureSentence();
  const graph = useMemo(() => (state.kind === "ready" ? byKind(mergeGraphs(state.outcomes.map((o) => o.graph))) : null), [state]);
  const several = scopes.length > 1;
  const scopeName = (id: string) => (several ? (scopes.find((s) => s.id === id)?.name ?? id) : null);

  if (state.kind === "loading" || !graph) {
    return (
      <section className="stack brain-graph" aria-label={t.graphTitle}>
        <h3>{t.graphTitle}</h3>
        <SkeletonRows rows={4} label={t.graphLoading} />
      </section>
    );
  }

  const failed = state.outcomes.filter((o) => o.error !== null);
  const shownFailed = failed.filter((o) => !(saidByPage && isUnreachableFailure(o.error ?? "")));
  const categories = categoriesOf(graph);
  const shown = filterEntities(graph, category, filter);
  const chosen = graph.entities.find((e) => e.key === selected) ?? null;

  return (
    <section className="stack brain-graph" aria-label={t.graphTitle}>
      <h3>{t.graphTitle}</h3>
      {shownFailed.map((o) => (
        <div key={o.scope.id} role="alert" className="error-box">
          <p>{t.graphFailed(o.scope.name, sentence(o.error ?? ""))}</p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            {t.tryAgain}
          </button>
        </div>
      ))}
      {state.outcomes.some((o) => o.coverage) ? (
        <ul className="list coverage" aria-label={t.coverageTitle}>
          {state.outcomes.map((o) => (
            <Coverage key={o.scope.id} outcome={o} named={several} />
          ))}
        </ul>
      ) : null}
      {graph.entities.length === 0 ? (
        failed.length < state.outcomes.length ? (
          <div role="status">
            <EmptyState icon={<Network size={20} />}>{t.graphEmpty}</EmptyState>
          </div>
        ) : null
      ) : (
        <>
          <div className="row chips" role="group" aria-label={t.categories}>
            <button type="button" aria-pressed={category === null} onClick={() => setCategory(null)}>
              {t.allCategories(graph.entities.length)}
            </button>
            {categories.map((c) => (
              <button key={c.type} type="button" aria-pressed={category === c.type} onClick={() => setCategory(c.type)}>
                {t.category(kind(c.type), c.count)}
              </button>
            ))}
          </div>
          <TextField id="brain-graph-filter" label={t.graphFilter} hint={t.graphFilterHint} value={filter} onChange={(e) => setFilter(e.target.value)} />
          {shown.length === 0 ? (
            <p role="status">{t.entitiesNone}</p>
          ) : (
            <ul className="list graph-entities" aria-label={t.graphEntities}>
              {shown.map((e) => (
                <li key={e.key} className="list-row">
                  <button type="button" className="link-button" aria-pressed={e.key === selected} onClick={() => setSelected(e.key)}>
                    {e.name}
                  </button>
                  {e.type ? <span className="muted">{kind(e.type)}</span> : null}
                  {e.mentions !== null ? <span className="muted">{t.mentions(e.mentions)}</span> : null}
                  {scopeName(e.scopeId) ? <span className="muted">{scopeName(e.scopeId)}</span> : null}
                </li>
              ))}
            </ul>
          )}
          {chosen ? (
            <article className="stack entity-detail" aria-label={chosen.name}>
              <h4>{chosen.name}</h4>
              <RelatedList title={t.backlinks} items={backlinksOf(graph, chosen.key)} onPick={setSelected} scopeName={scopeName} />
              <RelatedList title={t.coMentions} items={coMentionsOf(graph, chosen.key)} onPick={setSelected} scopeName={scopeName} />
            </article>
          ) : null}
        </>
      )}
    </section>
  );
}
