import { describe, expect, it } from "vitest";
import { installBridge } from "../test/fake-bridge";
import { EntityMatchCache, interleave, searchEntities, type EntityMatch } from "./palette-brain";

const graph = (scope: string, names: string[]) => ({
  tenant_id: scope,
  query: "a",
  entity_graph: { entities: names.map((name, i) => ({ id: `${scope}-${i}`, name, type: "person", mentions: 1 })), edges: [] },
});

describe("palette entity matches", () => {
  it.each<[number[][], number[]]>([
    [[], []],
    [[[1, 2, 3]], [1, 2, 3]],
    [[[1, 3, 5, 6], [2, 4]], [1, 2, 3, 4, 5, 6]],
    [[[], [1], [2, 3]], [1, 2, 3]],
  ])("interleaves %j as %j", (lists, expected) => {
    expect(interleave(lists)).toEqual(expected);
  });

  it("keeps at most its capacity, dropping the oldest, and a repeated key counts as new", () => {
    const cache = new EntityMatchCache(2);
    const m = (name: string): EntityMatch[] => [{ scopeId: "s", id: name, name, type: null }];
    cache.set("a", m("a"));
    cache.set("b", m("b"));
    cache.set("a", m("a2"));
    cache.set("c", m("c"));
    expect(cache.size).toBe(2);
    expect(cache.get("b")).toBeUndefined();
    expect(cache.get("a")?.[0].name).toBe("a2");
    expect(EntityMatchCache.keyOf(["y", "x"], " Ana ")).toBe(EntityMatchCache.keyOf(["x", "y"], "ana"));
  });

  it("merges the workspaces in turn, six at most from each, and caches the complete answer", async () => {
    const bridge = installBridge({
      search_brain_entities: (args) => {
        const { scopeId } = args as { scopeId: string };
        return scopeId === "one" ? graph("one", ["A1", "A2", "A3", "A4", "A5", "A6", "A7"]) : graph("two", ["B1"]);
      },
    });
    const cache = new EntityMatchCache();
    const first = await searchEntities(cache, ["one", "two"], " a ");
    expect(first.outOfReach).toBe(false);
    expect(first.matches.map((m) => m.name)).toEqual(["A1", "B1", "A2", "A3", "A4", "A5", "A6"]);
    expect(bridge.callsOf("search_brain_entities")).toEqual([
      { scopeId: "one", query: "a", limit: 6 },
      { scopeId: "two", query: "a", limit: 6 },
    ]);
    const again = await searchEntities(cache, ["two", "one"], "A");
    expect(again.matches).toEqual(first.matches);
    expect(bridge.callsOf("search_brain_entities")).toHaveLength(2);
  });

  it.each([
    ["fails", () => { throw "runtime error: runtime call failed: refused"; }],
    ["did not run", () => ({ tenant_id: "two", query: "a", entity_graph: null })],
  ])("says a workspace is out of reach when its search %s, and caches nothing", async (_label, second) => {
    const bridge = installBridge({
      search_brain_entities: (args) => ((args as { scopeId: string }).scopeId === "one" ? graph("one", ["A1"]) : second()),
    });
    const cache = new EntityMatchCache();
    const answer = await searchEntities(cache, ["one", "two"], "a");
    expect(answer).toEqual({ matches: [{ scopeId: "one", id: "one-0", name: "A1", type: "person" }], outOfReach: true });
    expect(cache.size).toBe(0);
    await searchEntities(cache, ["one", "two"], "a");
    expect(bridge.callsOf("search_brain_entities")).toHaveLength(4);
  });
});
