import { useEffect, useState } from "react";
import { inDesktopShell } from "../bridge";
import { commands } from "../generated/commands";
import { defineTexts } from "../i18n/locale";
import { entitiesOf } from "../pages/brain/EntitySearch";

// The palette's brain matches: the entities of every reachable workspace whose name matches what
// the member typed, searched once typing pauses and kept for a repeat of the same question.

export const ENTITY_MATCHES_PER_SCOPE = 6;
export const ENTITY_SEARCH_DELAY_MS = 150;
export const ENTITY_CACHE_ENTRIES = 64;

export const paletteBrainTexts = defineTexts(
  {
    inBrain: (what: string) => `In the brain: ${what}`,
    outOfReach: "The brain of some workspaces could not be searched just now, so matches may be missing.",
  },
  {
    inBrain: (what: string) => `En el cerebro: ${what}`,
    outOfReach: "No se pudo buscar ahora en el cerebro de algunos espacios, así que pueden faltar coincidencias.",
  },
);

export interface EntityMatch {
  scopeId: string;
  id: string;
  name: string;
  type: string | null;
}

export interface EntityMatches {
  matches: EntityMatch[];
  /** Some workspace could not be searched (a failure, or a search that did not run). */
  outOfReach: boolean;
}

/** Takes the first of each list in turn, then the second of each, and so on. */
export function interleave<T>(lists: T[][]): T[] {
  const out: T[] = [];
  const longest = Math.max(0, ...lists.map((l) => l.length));
  for (let i = 0; i < longest; i += 1) for (const list of lists) if (i < list.length) out.push(list[i]);
  return out;
}

/** A bounded map of complete answers; the oldest entry goes first when it is full. */
export class EntityMatchCache {
  private readonly entries = new Map<string, EntityMatch[]>();
  constructor(private readonly capacity = ENTITY_CACHE_ENTRIES) {}

  static keyOf(scopeIds: string[], query: string): string {
    return JSON.stringify([[...scopeIds].sort(), query.trim().toLocaleLowerCase()]);
  }

  get(key: string): EntityMatch[] | undefined {
    return this.entries.get(key);
  }

  set(key: string, matches: EntityMatch[]): void {
    this.entries.delete(key);
    this.entries.set(key, matches);
    while (this.entries.size > this.capacity) this.entries.delete(this.entries.keys().next().value as string);
  }

  get size(): number {
    return this.entries.size;
  }
}

async function searchScope(scopeId: string, query: string): Promise<EntityMatch[] | null> {
  try {
    const result = await commands.searchBrainEntities(scopeId, query, ENTITY_MATCHES_PER_SCOPE);
    if (result.status === "error") return null;
    const rows = entitiesOf(result.data.entity_graph);
    return rows === null ? null : rows.slice(0, ENTITY_MATCHES_PER_SCOPE).map((r) => ({ scopeId, id: r.id, name: r.name, type: r.type }));
  } catch {
    return null;
  }
}

/** Searches every scope at once; only an answer from all of them is cached. */
export async function searchEntities(cache: EntityMatchCache, scopeIds: string[], query: string): Promise<EntityMatches> {
  const key = EntityMatchCache.keyOf(scopeIds, query);
  const cached = cache.get(key);
  if (cached) return { matches: cached, outOfReach: false };
  const found = await Promise.all(scopeIds.map((id) => searchScope(id, query.trim())));
  const matches = interleave(found.map((f) => f ?? []));
  const outOfReach = found.some((f) => f === null);
  if (!outOfReach) cache.set(key, matches);
  return { matches, outOfReach };
}

const sharedCache = new EntityMatchCache();

/**
 * The entity matches for what the member typed, after a pause in typing; nothing while the query
 * is empty. A stale answer (the query or the scopes changed meanwhile) is dropped.
 */
export function useEntityMatches(scopeIds: string[], query: string, cache: EntityMatchCache = sharedCache): EntityMatches {
  const [state, setState] = useState<EntityMatches>({ matches: [], outOfReach: false });
  const scopeKey = scopeIds.join("\u0000");
  useEffect(() => {
    setState((prev) => (prev.matches.length === 0 && !prev.outOfReach ? prev : { matches: [], outOfReach: false }));
    const q = query.trim();
    if (q === "" || scopeIds.length === 0 || !inDesktopShell()) return;
    let live = true;
    const timer = setTimeout(() => {
      void searchEntities(cache, scopeIds, q).then((answer) => {
        if (live) setState(answer);
      });
    }, ENTITY_SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // The scope list is compared by its ids.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeKey, query, cache]);
  return state;
}
