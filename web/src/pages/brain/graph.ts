import type { JsonValue } from "../../generated/commands";

// The entity graph is opaque to the back end: this module alone gives it shape. The runtime sends
// { entities: [{ id, name, type, mentions }], edges: [{ source, target, weight }] }; anything that
// does not fit is skipped rather than trusted.

export interface GraphEntity {
  /** Unique across workspaces: the workspace id and the entity id. */
  key: string;
  id: string;
  scopeId: string;
  name: string;
  type: string | null;
  mentions: number | null;
}

export interface GraphEdge {
  source: string;
  target: string;
  weight: number;
}

export interface BrainGraph {
  entities: GraphEntity[];
  edges: GraphEdge[];
}

export interface Related {
  entity: GraphEntity;
  weight: number;
}

/** The coverage figures the page has words for; any other the runtime adds is not shown. */
const COVERAGE_KEYS = ["chunks", "sources"] as const;

export interface CoverageFigure {
  key: (typeof COVERAGE_KEYS)[number];
  value: number;
}

function isObject(value: JsonValue | null | undefined): value is Record<string, JsonValue> {
  return value !== null && value !== undefined && typeof value === "object" && !Array.isArray(value);
}

export function entityKey(scopeId: string, id: string): string {
  return `${scopeId}\u0000${id}`;
}

/** One workspace's graph; null when it holds none (an empty brain or a reply we cannot read). */
export function readGraph(scopeId: string, value: JsonValue | null): BrainGraph | null {
  if (!isObject(value) || !Array.isArray(value.entities)) return null;
  const entities: GraphEntity[] = [];
  const seen = new Set<string>();
  for (const item of value.entities) {
    if (!isObject(item)) continue;
    const { id, name, type, mentions } = item;
    if (typeof id !== "string" || id === "" || typeof name !== "string" || name.trim() === "") continue;
    const key = entityKey(scopeId, id);
    if (seen.has(key)) continue;
    seen.add(key);
    entities.push({
      key,
      id,
      scopeId,
      name,
      type: typeof type === "string" && type.trim() !== "" ? type : null,
      mentions: typeof mentions === "number" && Number.isFinite(mentions) && mentions >= 0 ? mentions : null,
    });
  }
  const edges: GraphEdge[] = [];
  for (const item of Array.isArray(value.edges) ? value.edges : []) {
    if (!isObject(item)) continue;
    const { source, target, weight } = item;
    if (typeof source !== "string" || typeof target !== "string" || source === target) continue;
    const from = entityKey(scopeId, source);
    const to = entityKey(scopeId, target);
    // An edge to an entity the graph does not carry has nothing to show.
    if (!seen.has(from) || !seen.has(to)) continue;
    edges.push({ source: from, target: to, weight: typeof weight === "number" && Number.isFinite(weight) && weight > 0 ? weight : 1 });
  }
  return { entities, edges };
}

/** The graphs of several workspaces as one; each entity keeps its workspace. */
export function mergeGraphs(graphs: (BrainGraph | null)[]): BrainGraph {
  return {
    entities: graphs.flatMap((g) => g?.entities ?? []),
    edges: graphs.flatMap((g) => g?.edges ?? []),
  };
}

/** The categories present, most entities first, then by name; entities without a type are left out. */
export function categoriesOf(graph: BrainGraph): { type: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const e of graph.entities) if (e.type) counts.set(e.type, (counts.get(e.type) ?? 0) + 1);
  return [...counts.entries()].map(([type, count]) => ({ type, count })).sort((a, b) => b.count - a.count || a.type.localeCompare(b.type));
}

/** Entities of a category (all when null) whose name holds the text, most mentioned first. */
export function filterEntities(graph: BrainGraph, category: string | null, text: string): GraphEntity[] {
  const needle = text.trim().toLocaleLowerCase();
  return graph.entities
    .filter((e) => (category === null || e.type === category) && (needle === "" || e.name.toLocaleLowerCase().includes(needle)))
    .sort((a, b) => (b.mentions ?? -1) - (a.mentions ?? -1) || a.name.localeCompare(b.name));
}

function sortRelated(list: Related[]): Related[] {
  return list.sort((a, b) => b.weight - a.weight || a.entity.name.localeCompare(b.entity.name));
}

/** Entities whose edges point at this one. */
export function backlinksOf(graph: BrainGraph, key: string): Related[] {
  const byKey = new Map(graph.entities.map((e) => [e.key, e]));
  const weights = new Map<string, number>();
  for (const edge of graph.edges) if (edge.target === key) weights.set(edge.source, (weights.get(edge.source) ?? 0) + edge.weight);
  return sortRelated([...weights.entries()].flatMap(([k, weight]) => (byKey.has(k) ? [{ entity: byKey.get(k)!, weight }] : [])));
}

/** Entities named together with this one, in either direction, by how often. */
export function coMentionsOf(graph: BrainGraph, key: string): Related[] {
  const byKey = new Map(graph.entities.map((e) => [e.key, e]));
  const weights = new Map<string, number>();
  for (const edge of graph.edges) {
    const other = edge.source === key ? edge.target : edge.target === key ? edge.source : null;
    if (other !== null) weights.set(other, (weights.get(other) ?? 0) + edge.weight);
  }
  return sortRelated([...weights.entries()].flatMap(([k, weight]) => (byKey.has(k) ? [{ entity: byKey.get(k)!, weight }] : [])));
}

/**
 * The figures of a workspace's ingest coverage: its whole numbers, by key. Null when the runtime
 * did not measure it, so the page shows no coverage rather than zeros.
 */
export function coverageOf(value: JsonValue | null): CoverageFigure[] | null {
  if (!isObject(value)) return null;
  const figures: CoverageFigure[] = [];
  for (const key of COVERAGE_KEYS) {
    const v = value[key];
    if (typeof v === "number" && Number.isFinite(v) && v >= 0) figures.push({ key, value: v });
  }
  return figures.length > 0 ? figures : null;
}
