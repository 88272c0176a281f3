import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { PersonRouting } from "./PersonRouting";
import { SourceSync } from "./SourceSync";

const RUN = "0".repeat(32);
const ACC = "a".repeat(32);
const ITEM = "1".repeat(32);

const clock = { at: 0, pauses: [] as (() => void)[] };
const deps = {
  now: () => clock.at,
  wait: (ms: number) => new Promise<void>((resolve) => clock.pauses.push(() => ((clock.at += ms), resolve()))),
};

async function pass() {
  await act(async () => {
    for (const resume of clock.pauses.splice(0)) resume();
    await flush(30);
  });
}

async function mount(handlers: Record<string, Handler>, source: string) {
  clock.at = 0;
  clock.pauses = [];
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <SourceSync tenantId="ws1" source={source} title={null} deps={deps} />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return bridge;
}

const progress = (n: number) => ({ items_fetched: n, items_filtered_in: n, items_filtered_out: 0, chunks_upserted: 2 * n });
const rules = { source: "drive", smart_defaults_enabled: true, extra_allow: [], extra_block: [], since_days: 365, max_items_per_sync: 500, target_layer: "company", owner_user_id: null };

afterEach(() => {
  delete window.__VELMORIA_BRIDGE__;
});

describe("Sync now", () => {
  it("queues a Drive run and follows its counters to the end", async () => {
    const states = [
      { state: "running", progress: progress(30), result: null },
      { state: "succeeded", progress: progress(120), result: { status: "succeeded", ...progress(120), duration_s: 4, failure_reason: null, retryable: null } },
    ];
    const bridge = await mount(
      {
        connector_document_sync_authoritative: () => ({ run_id: RUN, tenant_id: "ws1", source: "drive", state: "queued", reused: false, account_id: null, account_label: null, is_primary: null, accounts: [] }),
        connector_document_sync_authoritative_status: () => ({ run_id: RUN, tenant_id: "ws1", source: "drive", ...states.shift()! }),
      },
      "drive",
    );
    // Drive follows its run, not the bootstrap state.
    expect(bridge.callsOf("connector_sync_state")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await act(() => flush(30));
    await pass();
    expect(screen.getByText("30 fetched, 30 kept, 60 chunks indexed.")).toBeTruthy();
    expect(screen.getByText("This source: in progress")).toBeTruthy();
    await pass();
    expect(screen.getByText("120 fetched, 120 kept, 240 chunks indexed.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Sync finished.");
    expect(bridge.callsOf("connector_document_sync_authoritative_status")).toEqual([
      { tenantId: "ws1", source: "drive", runId: RUN, accountId: null },
      { tenantId: "ws1", source: "drive", runId: RUN, accountId: null },
    ]);
  });

  const ended = (state: string, failure_reason: string | null) => ({
    state,
    progress: progress(5),
    result: state === "canceled" ? null : { status: state, ...progress(5), duration_s: 1, failure_reason, retryable: null },
  });

  it.each([
    ["en", "Sync now", ended("failed", "provider_unreachable"), "The sync did not finish: the provider could not be reached; try again in a moment"],
    ["es", "Sincronizar ahora", ended("failed", "rate_limited"), "La sincronización no terminó: el proveedor está limitando las solicitudes; inténtalo en unos minutos"],
    ["es", "Sincronizar ahora", ended("canceled", null), "La sincronización no terminó: se canceló la ejecución"],
    ["es", "Sincronizar ahora", ended("superseded", "unknown"), "La sincronización no terminó: la fuente no dijo por qué"],
    ["en", "Sync now", ended("failed", "schema_drift_v9"), "The sync did not finish: the source did not say why"],
  ])("says in %s why a Drive run ended, by name and never as the runtime's word", async (language, syncNow, end, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    await mount(
      {
        connector_document_sync_authoritative: () => ({ run_id: RUN, tenant_id: "ws1", source: "drive", state: "queued", reused: false, account_id: null, account_label: null, is_primary: null, accounts: [] }),
        connector_document_sync_authoritative_status: () => ({ run_id: RUN, tenant_id: "ws1", source: "drive", ...end }),
      },
      "drive",
    );
    fireEvent.click(screen.getByRole("button", { name: syncNow }));
    await act(() => flush(30));
    await pass();
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(document.body.textContent).not.toMatch(/provider_unreachable|rate_limited|schema_drift|superseded|canceled/);
  });

  it.each([
    ["en", "Sync now", "Not synced yet.", "Records: 12,000 created, 1 skipped (unreadable), 5 other.", "The provider did not allow: tickets, other record types."],
    ["es", "Sincronizar ahora", "Aún no se ha sincronizado.", "Registros: 12.000 creados, 1 omitidos (ilegibles), 5 otros.", "El proveedor no permitió: tickets de soporte, otros tipos de registro."],
  ])("runs another source's bootstrap sync and shows in %s its state, counters, gaps and cap by name", async (language, syncNow, never, records, gaps) => {
    writeStored(StorageKeys.localePreference, language);
    let synced = false;
    const state = {
      tenant_id: "ws1", source: "hubspot", status: "completed", started_at: null, updated_at: null, completed_at: null,
      ...progress(40), last_error: null, attempts: 1, failure_reason: null, retryable: null,
      adapter_summary: { projection: { created: 12000, skipped_invalid: 1, merged_v2: 2, archived_v2: 3 }, scope_gaps: ["tickets", "p_custom_1", "P_CUSTOM_2"], hit_cap: true },
    };
    await mount(
      {
        connector_sync_state: () => (synced ? state : null),
        connector_sync_trigger: () => ((synced = true), { tenant_id: "ws1", source: "hubspot", status: "completed", ...progress(40), duration_s: 1, error: null }),
      },
      "hubspot",
    );
    expect(screen.getByText(never)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: syncNow }));
    await act(() => flush(30));
    await pass();
    expect(screen.getByText(records)).toBeTruthy();
    expect(screen.getByText(gaps)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/skipped_invalid|merged_v2|p_custom/i);
    if (language === "en") {
      expect(screen.getByText("Sync finished.")).toBeTruthy();
      expect(screen.getByText("Last sync finished: 40 items fetched, 80 chunks indexed.")).toBeTruthy();
      expect(screen.getByText("This run stopped at the per-sync limit; the rest comes with the next sync.")).toBeTruthy();
    }
  });
});

describe("the rules editor", () => {
  it("sends the rules back without a folder list it never had, and words a folder code", async () => {
    const bridge = await mount(
      {
        connector_document_sync_authoritative: () => null,
        connector_ingestion_config_get: () => rules,
        connector_ingestion_config_set: (a) => {
          const sent = (a as { rules: { since_days: number } }).rules;
          if (sent.since_days === 7) throw "tenant error: team_folders_unreadable:f1,f2";
          return sent;
        },
      },
      "drive",
    );
    fireEvent.click(screen.getByRole("button", { name: "Ingestion rules" }));
    await act(() => flush(30));
    fireEvent.change(screen.getByLabelText("Horizon (days back)"), { target: { value: "30" } });
    fireEvent.click(screen.getByRole("button", { name: "Save rules" }));
    await act(() => flush(30));
    expect(bridge.callsOf("connector_ingestion_config_set")).toEqual([{ tenantId: "ws1", source: "drive", rules: { ...rules, since_days: 30 } }]);
    expect(screen.getByText("Rules saved.")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Horizon (days back)"), { target: { value: "7" } });
    fireEvent.click(screen.getByRole("button", { name: "Save rules" }));
    await act(() => flush(30));
    expect(screen.getByRole("alert").textContent).toBe(
      "Velmoria cannot read some of these folders. Share them with the connected account or remove them. Folders: f1, f2.",
    );
  });
});

describe("a source's last sync", () => {
  const last = (status: string, last_error: string | null) => ({
    tenant_id: "ws1", source: "hubspot", status, started_at: null, updated_at: null, completed_at: null,
    ...progress(3), last_error, attempts: 1, failure_reason: null, retryable: null, adapter_summary: null,
  });

  it.each([
    ["en", "failed", "Last sync did not finish: 3 items fetched, 6 chunks indexed."],
    ["en", "throttled_by_quota", "Last sync: 3 items fetched, 6 chunks indexed."],
    ["es", "completed", "Última sincronización terminada: 3 elementos obtenidos, 6 fragmentos indexados."],
    ["es", "throttled_by_quota", "Última sincronización: 3 elementos obtenidos, 6 fragmentos indexados."],
  ])("reads in %s a %s state by name, never as the runtime's word", async (language, status, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({ connector_sync_state: () => last(status, null) }, "hubspot");
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(document.body.textContent).not.toContain(status);
  });

  it("shows the last error as its sentence, without the back end's prefix", async () => {
    await mount({ connector_sync_state: () => last("failed", "runtime error: HubSpot refused the token. Connect HubSpot again.") }, "hubspot");
    expect(document.body.textContent).toContain("HubSpot refused the token. Connect HubSpot again.");
    expect(document.body.textContent).not.toContain("runtime error");
  });
});

describe("person routing", () => {
  const item = {
    id: ITEM, source: "gmail", account_id: ACC, source_id: "m1", title: "<b>Plan</b>", author: "ana@acme.example", labels: [],
    hints: { domain: ["acme.example"] }, reason: "unmatched", first_seen_at: "t", last_seen_at: "t",
  };
  const state = (revision: number, queue: unknown[], rules: unknown[] = []) => ({
    version: 1, revision, person_id: "p", source: "gmail", account_id: ACC, account_label: "Work", rules, review_queue: queue,
  });

  it("routes a review item like its hint and shows the item's title as text", async () => {
    let current = state(1, [item]);
    const bridge = installBridge({
      connector_person_routing_get: () => current,
      connector_person_routing_targets: () => ({ targets: [{ tenant_id: "clients", name: "Clients", kind: "workspace" }] }),
      connector_person_routing_resolve: (a) => {
        const rule = { id: RUN, predicate: (a as { predicate: unknown }).predicate, target_tenant_id: "clients", created_at: "t", created_by: "me" };
        current = state(2, [], [rule]);
        return rule;
      },
    });
    render(
      <LocaleProvider>
        <PersonRouting tenantId="ws1" source="gmail" accountId={ACC} />
      </LocaleProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Person routing" }));
    await act(() => flush(30));
    expect(screen.getByText("<b>Plan</b>")).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Route like this" }).textContent).toBe("Sender's domain: acme.example");
    fireEvent.click(screen.getAllByRole("button", { name: "Route like this" })[0]);
    await act(() => flush(30));
    expect(bridge.callsOf("connector_person_routing_resolve")).toEqual([
      { tenantId: "ws1", source: "gmail", reviewId: ITEM, predicate: { kind: "domain", value: "acme.example" }, targetTenantId: "clients" },
    ]);
    expect(screen.getByText('Sender\'s domain "acme.example" → Clients')).toBeTruthy();
    expect(screen.getByText("Nothing is waiting for a rule.")).toBeTruthy();
  });

  it.each([
    ["en", "completed", "Person routing", "Route now", "Routing finished: 5 items, 9 chunks, 2 waiting for a rule."],
    ["en", "failed", "Person routing", "Route now", "Routing did not finish: 3 items, 0 chunks, 0 waiting for a rule."],
    ["es", "completed", "Enrutado por persona", "Enrutar ahora", "Enrutado terminado: 5 elementos, 9 fragmentos, 2 esperando una regla."],
    ["es", "failed", "Enrutado por persona", "Enrutar ahora", "El enrutado no terminó: 3 elementos, 0 fragmentos, 0 esperando una regla."],
  ])("words a %s run that %s by its outcome, not the runtime's word", async (language, status, open, run, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    const counts = status === "completed" ? [5, 9, 2] : [3, 0, 0];
    installBridge({
      connector_person_routing_get: () => state(1, []),
      connector_person_routing_targets: () => ({ targets: [] }),
      connector_person_routed_sync: () => ({
        tenant_id: "ws1", source: "gmail", status, account_count: 1, items_fetched: counts[0], chunks_upserted: counts[1], review_count: counts[2],
      }),
    });
    render(
      <LocaleProvider>
        <PersonRouting tenantId="ws1" source="gmail" accountId={ACC} />
      </LocaleProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: open }));
    await act(() => flush(30));
    fireEvent.click(screen.getByRole("button", { name: run }));
    await act(() => flush(30));
    expect(screen.getByRole("status").textContent).toBe(sentence);
  });
});
