import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { FootprintStatus, McpFootprint } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { FootprintSection, formatBytes } from "./Footprint";

const MB = 1_048_576;
const disk: FootprintStatus = {
  app_data_bytes: 312 * MB,
  cache_bytes: 40 * MB,
  agent_cache_bytes: 0,
  agent_cache_cap_bytes: 10240 * MB,
  free_disk_bytes: 50 * 1024 * MB,
  app_data_cap_bytes: 2048 * MB,
  cache_cap_bytes: 500 * MB,
  app_data_warn: false,
  app_data_over_cap: false,
  cache_warn: false,
  cache_over_cap: false,
  app_data_in_cloud_sync: null,
};
const memory: McpFootprint = { process_count: 2, rss_bytes: 120 * MB, rss_budget_bytes: 1024 * MB, warn: false, over_budget: false, orphan_count: 0, by_signature: [] };

async function open(handlers: Record<string, Handler>, language: "en" | "es" = "en") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  const bridge = installBridge({ footprint_mcp_status: () => memory, ...handlers });
  render(
    <LocaleProvider>
      <FootprintSection />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

afterEach(() => window.localStorage.clear());

describe("the storage and memory section", () => {
  it("says each footprint against its limit in megabytes, never in bytes", async () => {
    await open({ footprint_status: () => disk });
    expect(screen.getByText("Velmoria's data on this computer: 312 MB of 2,048 MB.")).toBeTruthy();
    expect(screen.getByText(/^Cache: 40 MB of 500 MB\./)).toBeTruthy();
    expect(screen.getByText("50 GB free on this disk.")).toBeTruthy();
    expect(screen.getByText("2 tool servers use 120 MB of memory, of a budget of 1,024 MB.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    [{ app_data_warn: true }, /nearly at its limit/],
    [{ app_data_warn: true, app_data_over_cap: true }, /over its limit/],
    [{ cache_warn: true }, /cache is nearly full/],
    [{ app_data_in_cloud_sync: "Dropbox" }, /inside a folder that Dropbox syncs/],
    [{ free_disk_bytes: null }, /could not be read/],
  ])("warns when the status says %o", async (change, sentence) => {
    await open({ footprint_status: () => ({ ...disk, ...change }) });
    expect(screen.getByText(sentence)).toBeTruthy();
  });

  it("clears the cache, shows what was freed and the new sizes", async () => {
    const bridge = await open({ footprint_status: () => disk, footprint_clear_cache: () => ({ ...disk, cache_bytes: 0, app_data_bytes: 272 * MB }) });
    fireEvent.click(screen.getByRole("button", { name: "Clear the cache" }));
    await act(() => flush(5));
    expect(bridge.callsOf("footprint_clear_cache")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe("Cache cleared. 40 MB freed.");
    expect(screen.getByText(/^Cache: 0 MB of 500 MB\./)).toBeTruthy();
    expect(screen.getByText("Velmoria's data on this computer: 272 MB of 2,048 MB.")).toBeTruthy();
  });

  it("a failed clear keeps the sizes it had and says so", async () => {
    await open({
      footprint_status: () => disk,
      footprint_clear_cache: () => {
        throw "runtime error: footprint clear cache worker failed";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Clear the cache" }));
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe("The cache could not be cleared. Close other Velmoria windows and try again.");
    expect(screen.getByText(/^Cache: 40 MB of 500 MB\./)).toBeTruthy();
  });

  it("speaks Spanish, and a failed measurement is a sentence with a retry", async () => {
    await open({
      footprint_status: () => {
        throw "io error: no app data dir";
      },
    }, "es");
    expect(screen.getByText("Velmoria no pudo medir su almacenamiento. Prueba de nuevo en un momento.")).toBeTruthy();
    expect(screen.getByText("2 servidores de herramientas usan 120 MB de memoria, de un presupuesto de 1024 MB.")).toBeTruthy();
    expect(screen.queryByText(/io error/)).toBeNull();
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 MB"],
    [1.5 * MB, "1.5 MB"],
    [2048 * MB, "2,048 MB"],
    [12 * 1024 * MB, "12 GB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatBytes(bytes, "en-US")).toBe(text));
});
