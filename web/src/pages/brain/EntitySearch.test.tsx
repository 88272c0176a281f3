import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { JsonValue } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { EntitySearch, entitiesOf } from "./EntitySearch";

async function search(handler: Handler, term = "acme") {
  const bridge = installBridge({ search_brain_entities: handler });
  render(
    <LocaleProvider>
      <EntitySearch scopeId="ws1" />
    </LocaleProvider>,
  );
  fireEvent.change(screen.getByRole("textbox", { name: "Find in this workspace's brain" }), { target: { value: term } });
  fireEvent.click(screen.getByRole("button", { name: "Find" }));
  await act(() => flush(10));
  return bridge;
}

describe("entity search", () => {
  it("lists the matches with their kind and mentions", async () => {
    const bridge = await search(() => ({
      tenant_id: "ws1",
      query: "acme",
      entity_graph: {
        entities: [
          { id: "e1", name: "Acme Corp", type: "org", mentions: 3 },
          { id: "e2", name: "Acme renewal", type: "topic", mentions: 1 },
        ],
        edges: [{ source: "e1", target: "e2", weight: 1 }],
      },
    }));
    expect(bridge.callsOf("search_brain_entities")).toEqual([{ scopeId: "ws1", query: "acme", limit: 20 }]);
    const rows = within(screen.getByRole("list")).getAllByRole("listitem").map((li) => li.textContent);
    // A kind the runtime does not keep reads as a neutral word, never as sent.
    expect(rows).toEqual(["Acme CorpOrganisation3 mentions", "Acme renewalOther1 mention"]);
  });

  it("names the kinds in Spanish", async () => {
    writeStored(StorageKeys.localePreference, "es");
    try {
      const bridge = installBridge({
        search_brain_entities: () => ({
          tenant_id: "ws1",
          query: "ana",
          entity_graph: { entities: [{ id: "p1", name: "Ana Ruiz", type: "person", mentions: 2 }, { id: "d1", name: "Precio", type: "decision", mentions: 1 }, { id: "x", name: "Acme", type: "company", mentions: 1 }] },
        }),
      });
      render(
        <LocaleProvider>
          <EntitySearch scopeId="ws1" />
        </LocaleProvider>,
      );
      fireEvent.change(screen.getByRole("textbox"), { target: { value: "ana" } });
      fireEvent.submit(screen.getByRole("textbox").closest("form")!);
      await act(() => flush(10));
      expect(bridge.callsOf("search_brain_entities")).toHaveLength(1);
      const rows = within(screen.getByRole("list")).getAllByRole("listitem").map((li) => li.textContent);
      expect(rows[0]).toContain("Persona");
      expect(rows[1]).toContain("Decisión");
      // A company is filed with the organisations, not under "Other".
      expect(rows[2]).toContain("Organización");
      expect(rows.join(" ")).not.toMatch(/person|decision|company|Otro/);
    } finally {
      writeStored(StorageKeys.localePreference, "system");
    }
  });

  it.each([
    [{ entities: [] }, "Nothing in this workspace's brain goes by that name."],
    [null, "The search could not run just now, so nothing can be said about matches. Try again in a moment."],
  ])("tells an empty match from a search that did not run (%j)", async (graph, sentence) => {
    await search(() => ({ tenant_id: "ws1", query: "acme", entity_graph: graph }));
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(screen.queryByRole("list")).toBeNull();
  });

  it("says why when the search fails", async () => {
    await search(() => { throw "scope refused"; });
    expect(screen.getByRole("alert").textContent).toBe("The search failed: scope refused");
  });
});

describe("entity search across workspaces", () => {
  it("lists each workspace's matches and names a workspace whose search did not run or failed", async () => {
    const bridge = installBridge({
      search_brain_entities: (args) => {
        const { scopeId } = args as { scopeId: string };
        if (scopeId === "down") throw "runtime error: runtime call failed: refused";
        if (scopeId === "quiet") return { tenant_id: scopeId, query: "ana", entity_graph: null };
        return { tenant_id: scopeId, query: "ana", entity_graph: { entities: [{ id: "p1", name: "Ana Ruiz", type: "person", mentions: 2 }] } };
      },
    });
    render(
      <LocaleProvider>
        <EntitySearch scopes={[{ id: "a", name: "Acme" }, { id: "quiet", name: "Quiet" }, { id: "down", name: "Down" }, { id: "b", name: "Beta" }]} />
      </LocaleProvider>,
    );
    fireEvent.change(screen.getByRole("textbox", { name: "Find in this workspace's brain" }), { target: { value: "ana" } });
    fireEvent.click(screen.getByRole("button", { name: "Find" }));
    await act(() => flush(20));
    expect(bridge.callsOf("search_brain_entities")).toHaveLength(4);
    expect(within(screen.getByRole("list")).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Ana RuizPerson2 mentionsAcme",
      "Ana RuizPerson2 mentionsBeta",
    ]);
    expect(screen.getByRole("alert").textContent).toBe("The search in Down failed: Velmoria could not reach your workspace's service. Check your connection, then try again.");
    expect(screen.getByRole("status").textContent).toBe("The search in Quiet could not run just now, so its matches are missing. Try again in a moment.");
  });
});

describe("reading the entity graph", () => {
  it.each<[string, JsonValue, ReturnType<typeof entitiesOf>]>([
    ["null", null, null],
    ["an array", [], null],
    ["no entities key", { edges: [] }, null],
    ["entities not a list", { entities: "x" }, null],
    [
      "malformed entries skipped",
      { entities: [null, 3, { id: 1, name: "x" }, { id: "a", name: "  " }, { id: "b", name: "Bea", type: "", mentions: "many" }, { id: "c", name: "Cal", type: "person", mentions: 2 }] },
      [
        { id: "b", name: "Bea", type: null, mentions: null },
        { id: "c", name: "Cal", type: "person", mentions: 2 },
      ],
    ],
  ])("%s", (_label, graph, expected) => {
    expect(entitiesOf(graph)).toEqual(expected);
  });
});
