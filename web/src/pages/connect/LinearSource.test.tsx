import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LinearSourceStatus } from "../../onboarding/connectors";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { LinearBody } from "./LinearSource";

const never: LinearSourceStatus = {
  tenant_id: "ws1",
  config: null,
  credential: { configured: false, api_key_masked: null, updated_at: null },
  cache: { synced_at: null, issue_count: 0, degrade: null },
};

const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();

/** A runtime double that keeps the Linear source as the runtime would, masked. */
function runtime(initial: LinearSourceStatus = never) {
  let status = structuredClone(initial);
  const handlers: Record<string, Handler> = {
    linear_source_status: () => status,
    linear_source_validate_key: () => ({ workspace_name: "Acme", url_key: "acme", teams: [{ key: "ENG", name: "Engineering" }, { key: "OPS", name: "" }], truncated: false }),
    linear_source_config_set: (a) => {
      status = { ...status, config: (a as { config: LinearSourceStatus["config"] }).config };
      return null;
    },
    linear_source_credential_set: (a) => {
      const key = (a as { apiKey: string }).apiKey;
      status = { ...status, credential: { configured: true, api_key_masked: `…${key.trim().slice(-4)}`, updated_at: minutesAgo(2) } };
      return null;
    },
    linear_source_refresh: () => {
      status = { ...status, cache: { synced_at: minutesAgo(180), issue_count: 7, degrade: null } };
      return { ok: true, status: "ok", issue_count: 7, failure_reason: null };
    },
    linear_source_disconnect: () => {
      status = structuredClone(never);
      return null;
    },
  };
  return handlers;
}

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <LinearBody tenantId="ws1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(40);
  });
}

const keyField = () => screen.getByLabelText("Linear API key") as HTMLInputElement;

afterEach(() => vi.restoreAllMocks());

describe("the Linear panel", () => {
  it.each([
    [{ synced_at: null, issue_count: 0, degrade: null }, "Not synced yet."],
    [{ synced_at: null, issue_count: 0, degrade: { failure_reason: "auth_expired", last_error: "401 from Linear", at: "t" } }, "The first sync failed: the key expired or was revoked."],
    [{ synced_at: minutesAgo(240), issue_count: 4, degrade: null }, "4 issues, synced 4 hours ago."],
    [{ synced_at: minutesAgo(60), issue_count: 0, degrade: { failure_reason: "rate_limited", last_error: "429", at: "t" } }, "Showing 0 issues from 1 hour ago; the last refresh failed: Linear is limiting requests."],
  ])("cache %j reads %j", async (cache, sentence) => {
    await mount(runtime({ ...never, cache }));
    expect(screen.getByText(sentence)).toBeTruthy();
  });

  it("asks for the key again when a sealed key can no longer be read", async () => {
    await mount(runtime({ ...never, credential: { configured: true, api_key_masked: null, updated_at: "t" } }));
    expect(screen.getByText("A key is saved but can no longer be read. Enter the key again.")).toBeTruthy();
    expect(keyField()).toBeTruthy();
  });

  it("checks a pasted key, previews its workspace and teams, then saves in order and forgets the key", async () => {
    const bridge = await mount(runtime());
    fireEvent.change(keyField(), { target: { value: "  lin_api_secret1234  " } });
    fireEvent.change(screen.getByLabelText("Team keys"), { target: { value: "ENG" } });
    await click("Check key");
    expect(bridge.callsOf("linear_source_validate_key")).toEqual([{ apiKey: "  lin_api_secret1234  " }]);
    expect(screen.getByText("This key belongs to the Linear workspace Acme (acme).")).toBeTruthy();
    expect(screen.getByText("Engineering")).toBeTruthy();
    await click("Save and sync");
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c !== "linear_source_validate_key");
    expect(order).toEqual(["linear_source_status", "linear_source_config_set", "linear_source_credential_set", "linear_source_refresh", "linear_source_status", "linear_source_status"]);
    expect(bridge.callsOf("linear_source_credential_set")).toEqual([{ tenantId: "ws1", apiKey: "  lin_api_secret1234  " }]);
    expect(bridge.callsOf("linear_source_config_set")).toEqual([{ tenantId: "ws1", config: { enabled: true, team_keys: ["ENG"], max_issues: 200 } }]);
    expect(keyField().value).toBe("");
    expect(screen.getByText("Synced: 7 issues.")).toBeTruthy();
    expect(screen.getByText("Key saved (…1234), 2 minutes ago.")).toBeTruthy();
    expect(screen.getByText("7 issues, synced 3 hours ago.")).toBeTruthy();
  });

  it("reads the saved key's and the last sync's times in the member's language, never as stored", async () => {
    writeStored(StorageKeys.localePreference, "es");
    await mount(
      runtime({
        ...never,
        credential: { configured: true, api_key_masked: "…abcd", updated_at: minutesAgo(5) },
        cache: { synced_at: minutesAgo(120), issue_count: 3, degrade: { failure_reason: "rate_limited", last_error: "429", at: "t" } },
      }),
    );
    expect(screen.getByText("Clave guardada (…abcd), hace 5 minutos.")).toBeTruthy();
    expect(screen.getByText("Se muestran 3 incidencias de hace 2 horas; la última actualización falló: Linear está limitando las solicitudes.")).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/\d{4}-\d{2}-\d{2}T/);
  });

  it.each([
    ["en", "The first sync failed: the key expired or was revoked.", "Details"],
    ["es", "La primera sincronización falló: la clave caducó o se revocó.", "Detalles"],
  ] as const)("in %s says why the first sync failed in its own words, the runtime's text only folded away", async (language, sentence, details) => {
    writeStored(StorageKeys.localePreference, language);
    await mount(runtime({ ...never, cache: { synced_at: null, issue_count: 0, degrade: { failure_reason: "auth_expired", last_error: "401 from Linear", at: "t" } } }));
    const line = screen.getByText(sentence);
    expect(line.textContent).toBe(sentence);
    const folded = document.querySelector(".linear-source details") as HTMLDetailsElement;
    expect(folded.open).toBe(false);
    expect(folded.querySelector("summary")?.textContent).toBe(details);
    expect(folded.querySelector("code")?.textContent).toBe("401 from Linear");
    // Outside the folded details the page never repeats the runtime's English.
    const shown = [...document.body.querySelectorAll("p")].map((p) => p.textContent).join(" ");
    expect(shown).not.toContain("401");
  });

  it("names a failure it has no words for as unknown, never by its code", async () => {
    await mount(runtime({ ...never, cache: { synced_at: null, issue_count: 0, degrade: { failure_reason: "schema_drift_v2", last_error: "", at: "t" } } }));
    expect(screen.getByText(/^The first sync failed: an unknown failure\./)).toBeTruthy();
    expect(document.body.textContent).not.toContain("schema_drift_v2");
  });

  it("refuses a key of another workspace, naming that workspace and its teams, and stores nothing", async () => {
    const bridge = await mount(runtime());
    fireEvent.change(keyField(), { target: { value: "lin_api_other" } });
    fireEvent.change(screen.getByLabelText("Team keys"), { target: { value: "ENG, eng" } });
    await click("Check key");
    expect(screen.getByText("This key is for Acme, which has no team eng. Its teams are: ENG, OPS.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save and sync" }) as HTMLButtonElement).disabled).toBe(true);
    expect(bridge.callsOf("linear_source_credential_set")).toEqual([]);
  });

  it("a write that lost a race shows the reload sentence and keeps the pasted key", async () => {
    const handlers = runtime();
    handlers.linear_source_credential_set = () => {
      throw "tenant error: The Linear source changed underneath this screen. Reload and try again.";
    };
    await mount(handlers);
    fireEvent.change(keyField(), { target: { value: "lin_api_x" } });
    await click("Check key");
    await click("Save and sync");
    expect(screen.getByText("tenant error: The Linear source changed underneath this screen. Reload and try again.")).toBeTruthy();
    expect(keyField().value).toBe("lin_api_x");
  });

  it("a refresh of a source that is off says nothing was synced; disconnect clears the panel", async () => {
    const handlers = runtime({ ...never, config: { enabled: false, team_keys: [], max_issues: 50 }, credential: { configured: true, api_key_masked: "…abcd", updated_at: null } });
    handlers.linear_source_refresh = () => ({ ok: false, status: "disabled", issue_count: 0, failure_reason: null });
    await mount(handlers);
    await click("Sync now");
    expect(screen.getByText("Linear is turned off for this workspace, so nothing was synced.")).toBeTruthy();
    await click("Disconnect Linear");
    await answerConfirm("Disconnect Linear", 40);
    expect(screen.getByText("No Linear key is saved.")).toBeTruthy();
  });

  it("says it is not in this build rather than showing the raw error", async () => {
    await mount({});
    expect(screen.getByText("This part of Velmoria is not ready in this version yet. It arrives with a later update.")).toBeTruthy();
    expect(screen.queryByText(/not found/)).toBeNull();
  });
});
