import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CallEventTargets, NorvEventRef } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { ClientEventRefsEditor, refName, sameRef, type ClientRefsRecord } from "./ClientEventRefs";

const CONNECTION = "6f1c2a4e-8b3d-4c5e-9a7f-1b2c3d4e5f60";
const EVENT_A = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const EVENT_B = "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const EVENT_UNNAMED = "2a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const targets: CallEventTargets = {
  connection_id: CONNECTION,
  items: [
    { event_id: EVENT_A.toUpperCase(), event_name: "Quarterly review", client_label: "", path: `/equipo/eventos/${EVENT_A}` },
    { event_id: EVENT_B, event_name: "Kick-off", client_label: "", path: `/equipo/eventos/${EVENT_B}` },
    { event_id: EVENT_UNNAMED, event_name: "", client_label: "", path: `/equipo/eventos/${EVENT_UNNAMED}` },
  ],
  next_cursor: null,
  catalog_revision: "d".repeat(64),
};
const client: ClientRefsRecord = { kind: "contact", id: "c-9", name: "Ana Ruiz", recordHash: "1".repeat(64), refs: [{ connection_id: CONNECTION, client_event_id: EVENT_A }] };

async function mount(handlers: Record<string, Handler>, record: ClientRefsRecord = client) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <ClientEventRefsEditor tenantId="t-1" client={record} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

describe("client event references", () => {
  it("compares references ignoring letter case", () => {
    const a: NorvEventRef = { connection_id: CONNECTION, client_event_id: EVENT_A };
    expect(sameRef(a, { connection_id: CONNECTION, client_event_id: EVENT_A.toUpperCase() })).toBe(true);
    expect(sameRef(a, { connection_id: CONNECTION, client_event_id: EVENT_B })).toBe(false);
  });

  it.each([
    ["en", "contact", "Ana Ruiz", "Person: Ana Ruiz"],
    ["es", "account", "Acme S.L.", "Empresa: Acme S.L."],
    ["en", "account", " ", "This client"],
    ["es", "contact", "", "Este cliente"],
  ] as const)("heads the list in %s with the client's name, a neutral phrase without one, never the id", async (language, kind, name, heading) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({ call_event_targets: () => targets }, { ...client, kind, name });
    expect(screen.getByRole("heading", { level: 4 }).textContent).toBe(heading);
    expect(screen.getByRole("region", { name: heading })).toBeTruthy();
    expect(document.body.textContent).not.toContain("c-9");
  });

  it.each([
    ["en", [{ connection_id: CONNECTION, client_event_id: EVENT_A }], "Quarterly review"],
    ["es", [{ connection_id: CONNECTION, client_event_id: EVENT_B.toUpperCase() }], "Kick-off"],
    ["en", [{ connection_id: CONNECTION, client_event_id: "9f9f9f9f-0000-4000-8000-000000000000" }], "An event not in the list below"],
    ["es", [{ connection_id: CONNECTION, client_event_id: "9f9f9f9f-0000-4000-8000-000000000000" }], "Un evento que no está en la lista de abajo"],
    // A listed event with no name reads as the list calls it.
    ["en", [{ connection_id: CONNECTION, client_event_id: EVENT_UNNAMED.toUpperCase() }], "Untitled event"],
    ["es", [{ connection_id: CONNECTION, client_event_id: EVENT_UNNAMED }], "Evento sin título"],
  ] as const)("names a saved reference in %s from the listed events, never by its id", async (language, refs, shown) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({ call_event_targets: () => targets }, { ...client, refs: [...refs] });
    const row = screen.getAllByRole("listitem")[0];
    expect(row.textContent).toContain(shown);
    expect(document.body.textContent).not.toMatch(/[0-9a-f]{8}-[0-9a-f]{4}-/i);
  });

  it.each([
    ["a listed name", { [EVENT_A]: "Quarterly review" }, EVENT_A, "Quarterly review"],
    ["a listed event without a name", { [EVENT_A]: "" }, EVENT_A.toUpperCase(), "Untitled"],
    ["a name of spaces", { [EVENT_A]: "  " }, EVENT_A, "Untitled"],
    ["an event the list has not shown", { [EVENT_B]: "Kick-off" }, EVENT_A, "Elsewhere"],
  ] as const)("reads a reference by %s", (_, listed, id, shown) => {
    expect(refName({ connection_id: CONNECTION, client_event_id: id }, listed, { unnamed: "Untitled", notListed: "Elsewhere" })).toBe(shown);
  });

  it.each([
    ["en", "Untitled event", "Save references", "References saved."],
    ["es", "Evento sin título", "Guardar referencias", "Referencias guardadas."],
  ] as const)("in %s names an unnamed event as the list does once picked and once saved", async (language, unnamed, save, saved) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({ call_event_targets: () => targets, client_event_refs_put: (args) => ({ record_hash: "4".repeat(64), refs: (args as { refs: NorvEventRef[] }).refs }) }, { ...client, refs: [] });
    fireEvent.click(screen.getByLabelText(unnamed));
    await click(language === "en" ? "Add" : "Añadir");
    const row = () => screen.getAllByRole("listitem")[0].textContent;
    expect(row()).toContain(unnamed);
    await click(save);
    expect(screen.getByRole("status").textContent).toBe(saved);
    expect(row()).toContain(unnamed);
    expect(document.body.textContent).not.toMatch(/no está en la lista|not in the list/);
  });

  it("adds a picked event once, saves the whole list and uses the answered hash for the next save", async () => {
    let hash = "2".repeat(64);
    const bridge = await mount({
      call_event_targets: () => targets,
      client_event_refs_put: (args) => {
        const { refs } = args as { refs: NorvEventRef[] };
        const answer = { record_hash: hash, refs };
        hash = "3".repeat(64);
        return answer;
      },
    });
    // The same event in another letter case is already referenced: nothing is added.
    fireEvent.click(screen.getByLabelText(/Quarterly review/));
    await click("Add");
    expect((screen.getByRole("button", { name: "Save references" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText(/Kick-off/));
    await click("Add");
    await click("Save references");
    const sent = [
      { connection_id: CONNECTION, client_event_id: EVENT_A },
      { connection_id: CONNECTION, client_event_id: EVENT_B },
    ];
    expect(bridge.callsOf("client_event_refs_put")).toEqual([{ tenantId: "t-1", kind: "contact", id: "c-9", expectedRecordHash: "1".repeat(64), refs: sent }]);
    expect(screen.getByRole("status").textContent).toBe("References saved.");
    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
      await flush(5);
    });
    await click("Save references");
    expect((bridge.callsOf("client_event_refs_put")[1] as { refs: NorvEventRef[] }).refs).toEqual([sent[1]]);
    expect((bridge.callsOf("client_event_refs_put")[1] as { expectedRecordHash: string }).expectedRecordHash).toBe("2".repeat(64));
  });

  it.each([
    ["en", "association_changed", "This client changed in the meantime. Reload it and try again."],
    // A code this version has no words for: a way forward, never the code.
    ["en", "association_quota_exceeded", "This could not be done just now. Try again in a moment; if it keeps happening, restart Velmoria."],
    ["es", "association_quota_exceeded", "Ahora no se pudo hacer. Vuelve a intentarlo en un momento; si sigue pasando, reinicia Velmoria."],
  ] as const)("words a refusal in %s (%s) and keeps the unsaved list", async (language, code, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({
      call_event_targets: () => targets,
      client_event_refs_put: () => {
        throw `runtime error: ${code}`;
      },
    });
    await click(language === "en" ? "Remove" : "Quitar");
    await click(language === "en" ? "Save references" : "Guardar referencias");
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(document.body.textContent).not.toContain(code);
    expect(screen.getByText(language === "en" ? "No event references." : "Sin referencias de eventos.")).toBeTruthy();
  });
});
