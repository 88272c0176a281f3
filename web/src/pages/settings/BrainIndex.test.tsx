import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { AdminRetrievalStats } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { parseMentionIds, WorkspaceIndex } from "./BrainIndex";

const stats = (over: Partial<AdminRetrievalStats> = {}): AdminRetrievalStats => ({
  tenant_id: "acme",
  indexed: true,
  chunks: 120,
  files: 1,
  scope: "company",
  personal_isolated: false,
  ...over,
});

const suggestions = {
  tenant_id: "acme",
  entity_type: "person",
  suggestions: [
    { survivor_id: "e1", survivor_name: "Ana Ruiz", merged_id: "e2", merged_name: "Ana", confidence: 0.83, reason: "name is a prefix/subset alias" },
    { survivor_id: "e3", survivor_name: "Bo Lind", merged_id: "e4", merged_name: "Bo", confidence: 0.7, reason: "name is a prefix/subset alias" },
  ],
  count: 2,
};

// The split section reads candidates at any confidence to name a kind's entities; these are the
// merge section's own searches.
const findCalls = (bridge: { callsOf(cmd: string): unknown[] }) =>
  bridge.callsOf("admin_entities_suggest_merges").filter((call) => (call as { minConfidence: number }).minConfidence !== 0);

async function open(handlers: Record<string, Handler>) {
  const bridge = installBridge({ admin_retrieval_stats: () => stats(), ...handlers });
  render(
    <LocaleProvider>
      <WorkspaceIndex tenantId="acme" />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

async function click(name: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await act(() => flush(10));
}

describe("the brain index in settings", () => {
  it.each<[string, AdminRetrievalStats, string]>([
    ["a company index", stats(), "120 passages from 1 file, company layer only."],
    ["no index yet", stats({ indexed: false, chunks: 0, files: 0 }), "This workspace has no index yet. It is built when its first sources are taken in."],
    ["redacted counts", stats({ chunks: null, files: null, scope: "personal-isolated", personal_isolated: true }), "This is a private workspace, so its size is kept from administrators."],
  ])("shows %s", async (_label, answer, sentence) => {
    const bridge = await open({ admin_retrieval_stats: () => answer });
    expect(bridge.callsOf("admin_retrieval_stats")).toEqual([{ tenantId: "acme" }]);
    expect(screen.getByText(sentence)).toBeTruthy();
  });

  it("sets merging and splitting apart as parts of the card, each its own named region", async () => {
    await open({ admin_entities_suggest_merges: () => suggestions });
    for (const name of ["Merge candidates", "Split an entity"]) expect(screen.getByRole("region", { name }).classList.contains("card-part"), name).toBe(true);
  });

  it("merges a candidate only after confirmation and drops it from the list", async () => {
    const bridge = await open({
      admin_entities_suggest_merges: () => suggestions,
      admin_entities_merge: () => ({ tenant_id: "acme", survivor_id: "e1", merged_id: "e2", mentions_moved: 3, already_merged: false }),
    });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Lowest confidence" }), { target: { value: "0.5" } });
    await click("Find candidates");
    expect(findCalls(bridge)).toEqual([{ tenantId: "acme", entityType: "person", minConfidence: 0.5 }]);
    const rows = () => within(screen.getByRole("list")).getAllByRole("listitem");
    expect(rows().map((r) => r.textContent)).toEqual([
      "“Ana” into “Ana Ruiz”83% likelyname is a prefix/subset aliasMerge",
      "“Bo” into “Bo Lind”70% likelyname is a prefix/subset aliasMerge",
    ]);

    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Merge" }));
    expect(bridge.callsOf("admin_entities_merge")).toEqual([]);
    // Cancelling leaves everything as it was.
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Merge" }));
    expect(within(rows()[0]).getByText("Fold “Ana” into “Ana Ruiz”? Its mentions move over and “Ana” stops being listed.")).toBeTruthy();
    await click("Yes, merge");
    expect(bridge.callsOf("admin_entities_merge")).toEqual([{ tenantId: "acme", survivorId: "e1", mergedId: "e2" }]);
    expect(screen.getByRole("status").textContent).toBe("“Ana” now lives in “Ana Ruiz” (3 mentions moved).");
    expect(rows()).toHaveLength(1);
  });

  it.each([
    [() => ({ tenant_id: "acme", survivor_id: "e1", merged_id: "e2", mentions_moved: 0, already_merged: true }), "status", "“Ana” was already part of “Ana Ruiz”. Nothing changed."],
    [() => { throw "runtime error: admin access required for entity curation"; }, "alert", "That did not work. Admin access required for entity curation."],
  ])("tells what a merge did (%#)", async (merge, role, sentence) => {
    await open({ admin_entities_suggest_merges: () => suggestions, admin_entities_merge: merge });
    await click("Find candidates");
    fireEvent.click(screen.getAllByRole("button", { name: "Merge" })[0]);
    await click("Yes, merge");
    expect(screen.getByRole(role).textContent).toBe(sentence);
  });

  it("does not ask for candidates with a confidence outside 0 to 1, and says when there are none", async () => {
    const bridge = await open({ admin_entities_suggest_merges: () => ({ ...suggestions, suggestions: [], count: 0 }) });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Lowest confidence" }), { target: { value: "1.5" } });
    expect((screen.getByRole("button", { name: "Find candidates" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("spinbutton", { name: "Lowest confidence" }), { target: { value: "1" } });
    await click("Find candidates");
    expect(findCalls(bridge)).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe("No two entities of this kind look like one another.");
  });

  it("splits an entity picked by name after confirmation, with the mention ids as typed", async () => {
    const bridge = await open({
      admin_entities_suggest_merges: () => suggestions,
      admin_entities_split: () => ({ tenant_id: "acme", new_entity_id: "ent_9", from_entity_id: "e1", mentions_moved: 2 }),
    });
    const split = screen.getByRole("region", { name: "Split an entity" });
    const picker = within(split).getByRole("combobox", { name: "Entity to split" }) as HTMLSelectElement;
    expect([...picker.options].map((o) => [o.value, o.textContent])).toEqual([["", "Choose an entity"], ["e2", "Ana"], ["e1", "Ana Ruiz"], ["e4", "Bo"], ["e3", "Bo Lind"]]);
    expect(bridge.callsOf("admin_entities_suggest_merges")).toContainEqual({ tenantId: "acme", entityType: "person", minConfidence: 0 });
    fireEvent.change(picker, { target: { value: "e1" } });
    fireEvent.change(within(split).getByRole("textbox", { name: "Name of the new entity" }), { target: { value: "Ana Ruiz (Lisbon)" } });
    fireEvent.change(within(split).getByRole("textbox", { name: "Mention ids, one a line or separated by commas" }), { target: { value: "m1, m2\nm1\n" } });
    await click("Split");
    expect(within(split).getByRole("group").getAttribute("aria-label")).toBe("Move 2 mentions off “Ana Ruiz” into a new entity “Ana Ruiz (Lisbon)”?");
    expect(bridge.callsOf("admin_entities_split")).toEqual([]);
    await click("Yes, split");
    expect(bridge.callsOf("admin_entities_split")).toEqual([
      { tenantId: "acme", fromEntityId: "e1", newSurface: "Ana Ruiz (Lisbon)", mentionIds: ["m1", "m2"], entityType: "person" },
    ]);
    expect(within(split).getByRole("status").textContent).toBe("“Ana Ruiz (Lisbon)” was created (2 mentions moved).");
  });

  it.each([
    ["en", "Kind of entity", "Find candidates", ["Person", "Organisation", "Decision", "Event"]],
    ["es", "Tipo de entidad", "Buscar candidatos", ["Persona", "Organización", "Decisión", "Evento"]],
  ] as const)("offers the runtime's four kinds by name in %s and sends the chosen one's word", async (language, field, find, names) => {
    writeStored(StorageKeys.localePreference, language);
    const bridge = await open({ admin_entities_suggest_merges: () => suggestions });
    for (const region of screen.getAllByRole("region")) {
      const kind = within(region).getByRole("combobox", { name: field }) as HTMLSelectElement;
      expect([...kind.options].map((o) => [o.value, o.textContent])).toEqual([
        ["person", names[0]],
        ["org", names[1]],
        ["decision", names[2]],
        ["event", names[3]],
      ]);
      expect(kind.value).toBe("person");
    }
    const merging = screen.getAllByRole("region")[0]!;
    fireEvent.change(within(merging).getByRole("combobox", { name: field }), { target: { value: "org" } });
    await click(find);
    expect(findCalls(bridge)).toEqual([{ tenantId: "acme", entityType: "org", minConfidence: 0.7 }]);
  });

  it("says when a kind has no entities to split, and forgets the pick when the kind changes", async () => {
    await open({ admin_entities_suggest_merges: (args) => ((args as { entityType: string }).entityType === "person" ? suggestions : { ...suggestions, suggestions: [] }) });
    const split = screen.getByRole("region", { name: "Split an entity" });
    fireEvent.change(within(split).getByRole("combobox", { name: "Entity to split" }), { target: { value: "e1" } });
    await act(async () => {
      fireEvent.change(within(split).getByRole("combobox", { name: "Kind of entity" }), { target: { value: "org" } });
      await flush(10);
    });
    expect((within(split).getByRole("combobox", { name: "Entity to split" }) as HTMLSelectElement).value).toBe("");
    expect(within(split).getByText("No entities of this kind were found to split.")).toBeTruthy();
  });
});

describe("mention ids", () => {
  it.each([
    ["", []],
    [" , \n ", []],
    ["m1", ["m1"]],
    ["m1,m2\nm3 , m1", ["m1", "m2", "m3"]],
  ])("%j reads as %j", (text, ids) => {
    expect(parseMentionIds(text)).toEqual(ids);
  });
});
