import { describe, expect, it } from "vitest";
import type { JsonValue } from "../../generated/commands";
import { backlinksOf, categoriesOf, coMentionsOf, coverageOf, entityKey, filterEntities, mergeGraphs, readGraph } from "./graph";

const acme: JsonValue = {
  entities: [
    { id: "p1", name: "Ana Ruiz", type: "person", mentions: 4 },
    { id: "c1", name: "Acme Corp", type: "company", mentions: 7 },
    { id: "t1", name: "Renewal", type: "topic", mentions: 2 },
    { id: "p2", name: "Bo Lind", type: "person", mentions: 1 },
  ],
  edges: [
    { source: "p1", target: "c1", weight: 3 },
    { source: "t1", target: "c1", weight: 1 },
    { source: "c1", target: "p2", weight: 2 },
    { source: "p1", target: "t1" },
  ],
};

describe("reading a workspace's graph", () => {
  it.each<[string, JsonValue]>([
    ["null", null],
    ["a list", []],
    ["no entities", { edges: [] }],
    ["entities not a list", { entities: {} }],
  ])("%s holds no graph", (_label, value) => {
    expect(readGraph("ws", value)).toBeNull();
  });

  it("skips malformed entities, repeats and edges to entities it does not carry", () => {
    const graph = readGraph("ws", {
      entities: [
        null,
        { id: "", name: "Nameless id" },
        { id: "a", name: "   " },
        { id: "b", name: "Bea", type: " ", mentions: -3 },
        { id: "b", name: "Bea again" },
        { id: "c", name: "Cal", type: "person", mentions: Number.NaN },
      ],
      edges: [
        { source: "b", target: "c", weight: 0 },
        { source: "b", target: "b", weight: 5 },
        { source: "b", target: "ghost", weight: 5 },
        { source: 1, target: "c" },
        "edge",
      ],
    });
    expect(graph).toEqual({
      entities: [
        { key: entityKey("ws", "b"), id: "b", scopeId: "ws", name: "Bea", type: null, mentions: null },
        { key: entityKey("ws", "c"), id: "c", scopeId: "ws", name: "Cal", type: "person", mentions: null },
      ],
      edges: [{ source: entityKey("ws", "b"), target: entityKey("ws", "c"), weight: 1 }],
    });
  });

  it("keeps workspaces apart when the same entity id appears in two", () => {
    const graph = mergeGraphs([readGraph("one", acme), null, readGraph("two", acme)]);
    expect(graph.entities).toHaveLength(8);
    expect(new Set(graph.entities.map((e) => e.key)).size).toBe(8);
    // Co-mentions never cross from one workspace into the other.
    expect(coMentionsOf(graph, entityKey("one", "c1")).every((r) => r.entity.scopeId === "one")).toBe(true);
  });
});

describe("categories, filtering and relations", () => {
  const graph = readGraph("ws", acme)!;

  it("counts categories, most entities first", () => {
    expect(categoriesOf(graph)).toEqual([
      { type: "person", count: 2 },
      { type: "company", count: 1 },
      { type: "topic", count: 1 },
    ]);
  });

  it.each<[string | null, string, string[]]>([
    [null, "", ["Acme Corp", "Ana Ruiz", "Renewal", "Bo Lind"]],
    ["person", "", ["Ana Ruiz", "Bo Lind"]],
    [null, "  a", ["Acme Corp", "Ana Ruiz", "Renewal"]],
    ["person", "LIND", ["Bo Lind"]],
    ["company", "zzz", []],
  ])("category %s with filter %j", (category, text, names) => {
    expect(filterEntities(graph, category, text).map((e) => e.name)).toEqual(names);
  });

  it("finds backlinks only on edges that point at the entity", () => {
    const back = backlinksOf(graph, entityKey("ws", "c1")).map((r) => [r.entity.name, r.weight]);
    expect(back).toEqual([
      ["Ana Ruiz", 3],
      ["Renewal", 1],
    ]);
    expect(backlinksOf(graph, entityKey("ws", "p1"))).toEqual([]);
  });

  it("finds co-mentions in both directions, most often first", () => {
    const co = coMentionsOf(graph, entityKey("ws", "c1")).map((r) => [r.entity.name, r.weight]);
    expect(co).toEqual([
      ["Ana Ruiz", 3],
      ["Bo Lind", 2],
      ["Renewal", 1],
    ]);
  });
});

describe("coverage", () => {
  it.each<[JsonValue, ReturnType<typeof coverageOf>]>([
    [null, null],
    [{}, null],
    [{ note: "n/a", chunks: -1 }, null],
    [{ chunks: 0, sources: 0 }, [{ key: "chunks", value: 0 }, { key: "sources", value: 0 }]],
    [{ chunks: 12, sources: 3, label: "x" }, [{ key: "chunks", value: 12 }, { key: "sources", value: 3 }]],
    // A figure the page has no words for is left out rather than shown by its key.
    [{ sources: 3, embedding_tokens: 900, chunks: 12 }, [{ key: "chunks", value: 12 }, { key: "sources", value: 3 }]],
    [{ embedding_tokens: 900 }, null],
  ])("%j reads as %j", (value, expected) => {
    expect(coverageOf(value)).toEqual(expected);
  });
});
