import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { BrainGraph, type GraphScope } from "./BrainGraph";

const companyGraph = {
  tenant_id: "acme",
  entity_graph: {
    entities: [
      { id: "p1", name: "Ana Ruiz", type: "person", mentions: 4 },
      { id: "c1", name: "Acme Corp", type: "org", mentions: 7 },
      { id: "t1", name: "Renewal", type: "topic", mentions: 2 },
    ],
    edges: [
      { source: "p1", target: "c1", weight: 3 },
      { source: "c1", target: "t1", weight: 1 },
    ],
  },
  ingest_coverage: { chunks: 12, sources: 1 },
};

async function show(handler: Handler, scopes: GraphScope[] = [{ id: "acme", name: "Acme" }], initialFilter = "") {
  const bridge = installBridge({ graph_whole_brain: handler });
  render(
    <LocaleProvider>
      <BrainGraph scopes={scopes} initialFilter={initialFilter} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

function entityNames() {
  return within(screen.getByRole("list", { name: "People, companies and topics found" }))
    .getAllByRole("button")
    .map((b) => b.textContent);
}

describe("the entity graph", () => {
  it("shows coverage and entities, narrows by category and name, and opens an entity's relations", async () => {
    const bridge = await show(() => companyGraph);
    expect(bridge.callsOf("graph_whole_brain")).toEqual([{ scopeId: "acme", maxEntities: null }]);
    expect(within(screen.getByRole("list", { name: "What has been taken in" })).getByRole("listitem").textContent).toBe("12 passages · 1 source");
    expect(entityNames()).toEqual(["Acme Corp", "Ana Ruiz", "Renewal"]);

    fireEvent.click(screen.getByRole("button", { name: "Person (1)" }));
    expect(entityNames()).toEqual(["Ana Ruiz"]);
    fireEvent.click(screen.getByRole("button", { name: "All (3)" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Filter by name" }), { target: { value: "ren" } });
    expect(entityNames()).toEqual(["Renewal"]);
    fireEvent.change(screen.getByRole("textbox", { name: "Filter by name" }), { target: { value: "" } });

    fireEvent.click(screen.getByRole("button", { name: "Acme Corp" }));
    const detail = screen.getByRole("article", { name: "Acme Corp" });
    const back = within(within(detail).getByRole("region", { name: "Backlinks" })).getAllByRole("listitem").map((li) => li.textContent);
    expect(back).toEqual(["Ana Ruiz3 times"]);
    const co = within(within(detail).getByRole("region", { name: "Named together with" })).getAllByRole("listitem").map((li) => li.textContent);
    expect(co).toEqual(["Ana Ruiz3 times", "Renewalonce"]);

    // A related entity opens in turn.
    fireEvent.click(within(detail).getAllByRole("button", { name: "Renewal" })[0]);
    const renewal = screen.getByRole("article", { name: "Renewal" });
    expect(within(within(renewal).getByRole("region", { name: "Backlinks" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Acme Corponce"]);
  });

  it.each([
    ["en", ["All (5)", "Other (2)", "Event (1)", "Organisation (1)", "Person (1)"], "Other (2)", ["Renewal", "Q3 plan"], "Other"],
    ["es", ["Todas (5)", "Otro (2)", "Evento (1)", "Organización (1)", "Persona (1)"], "Otro (2)", ["Renewal", "Q3 plan"], "Otro"],
  ])("names each kind in %s, and kinds the runtime does not keep share one neutral category", async (language, chips, other, inOther, otherWord) => {
    writeStored(StorageKeys.localePreference, language as "en" | "es");
    try {
      await show(() => ({
        ...companyGraph,
        entity_graph: {
          entities: [
            ...companyGraph.entity_graph.entities,
            { id: "q1", name: "Q3 plan", type: "Project", mentions: 1 },
            { id: "v1", name: "Kick-off", type: "EVENT", mentions: 0 },
          ],
          edges: [],
        },
      }));
      const group = screen.getByRole("group", { name: language === "en" ? "Categories" : "Categorías" });
      expect(within(group).getAllByRole("button").map((b) => b.textContent)).toEqual(chips);
      fireEvent.click(within(group).getByRole("button", { name: other }));
      const list = screen.getByRole("list", { name: language === "en" ? "People, companies and topics found" : "Personas, empresas y temas encontrados" });
      const rows = within(list).getAllByRole("listitem").map((li) => li.textContent ?? "");
      expect(rows.map((r) => inOther.find((name) => r.startsWith(name)))).toEqual(inOther);
      for (const row of rows) expect(row).toContain(otherWord);
      expect(document.body.textContent).not.toMatch(/topic|Project|EVENT/);
    } finally {
      writeStored(StorageKeys.localePreference, "system");
    }
  });

  it("starts filtered by the name it was opened with", async () => {
    await show(() => companyGraph, undefined, "ana");
    expect(entityNames()).toEqual(["Ana Ruiz"]);
  });

  it("tells an empty brain apart and shows no coverage the runtime did not measure", async () => {
    await show(() => ({ tenant_id: "acme", entity_graph: null, ingest_coverage: null }));
    expect(screen.getByRole("status").textContent).toBe("This brain has no people, companies or topics yet.");
    expect(screen.queryByRole("list", { name: "What has been taken in" })).toBeNull();
  });

  it("reads every reachable workspace, names each entity's workspace and the one that failed", async () => {
    const bridge = await show(
      (args) => {
        const { scopeId } = args as { scopeId: string };
        if (scopeId === "home") throw "personal_access:v1:unlock";
        return { ...companyGraph, tenant_id: scopeId, ingest_coverage: scopeId === "acme" ? companyGraph.ingest_coverage : null };
      },
      [
        { id: "acme", name: "Acme" },
        { id: "beta", name: "Beta" },
        { id: "home", name: "Home" },
      ],
    );
    expect(bridge.callsOf("graph_whole_brain").map((c) => (c as { scopeId: string }).scopeId).sort()).toEqual(["acme", "beta", "home"]);
    expect(screen.getByRole("alert").textContent).toContain("The brain of Home could not be read: Your private workspace is locked. Unlock it with your password");
    expect(within(screen.getByRole("list", { name: "What has been taken in" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Acme: 12 passages · 1 source",
    ]);
    const rows = within(screen.getByRole("list", { name: "People, companies and topics found" })).getAllByRole("listitem");
    expect(rows).toHaveLength(6);
    expect(rows.map((r) => r.textContent).filter((text) => text?.startsWith("Acme Corp"))).toEqual(["Acme CorpOrganisation7 mentionsAcme", "Acme CorpOrganisation7 mentionsBeta"]);

    // Trying again reads the workspaces anew.
    bridge.handlers.graph_whole_brain = () => companyGraph;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(() => flush(20));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
