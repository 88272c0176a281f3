import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { GenerationBackendStatus } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { GenerationBackendsList } from "./GenerationBackends";

async function mount(handlers: Record<string, Handler>, tenantId = "ws1") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <GenerationBackendsList tenantId={tenantId} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

const backend = (over: Partial<GenerationBackendStatus>): GenerationBackendStatus => ({
  backend_key: "openai-images",
  vendor: "OpenAI",
  tier: 1,
  supported_kinds: ["image"],
  byok_provider: "openai",
  byok_configured: true,
  ...over,
});

const cells = (row: HTMLElement) => [within(row).getByRole("rowheader"), ...within(row).getAllByRole("cell")].map((c) => c.textContent);

describe("the media-generation back ends", () => {
  it("lists each back end of the workspace with its tier, kinds and whether its key is set", async () => {
    const bridge = await mount({
      generation_backends_list: () => [
        backend({}),
        backend({ backend_key: "eleven-audio", vendor: "ElevenLabs", tier: 2, supported_kinds: ["audio", "speech"], byok_provider: "elevenlabs", byok_configured: false }),
      ],
    });
    expect(bridge.callsOf("generation_backends_list")).toEqual([{ tenantId: "ws1" }]);
    const rows = screen.getAllByRole("row");
    expect(rows.map(cells)).toEqual([
      ["OpenAI", "tier 1", "image", "OpenAI key set"],
      ["ElevenLabs", "tier 2", "audio, speech", "needs your ElevenLabs key (add it under API keys)"],
    ]);
    // A missing key is the one shown quietly.
    expect(within(rows[0]).getAllByRole("cell")[2].className).toBe("");
    expect(within(rows[1]).getAllByRole("cell")[2].className).toBe("muted");
  });

  it("says so when no back end is available", async () => {
    await mount({ generation_backends_list: () => [] });
    expect(screen.getByText("No media generation service is available to this workspace.")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("shows a failed read with Try again, which reads once more", async () => {
    let reads = 0;
    const bridge = await mount({
      generation_backends_list: () => {
        if (++reads === 1) throw "runtime error: status 503";
        return [backend({})];
      },
    });
    expect(screen.getByRole("alert").textContent).toContain("runtime error: status 503");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(20);
    });
    expect(bridge.callsOf("generation_backends_list")).toHaveLength(2);
    expect(screen.getAllByRole("row").map(cells)).toEqual([["OpenAI", "tier 1", "image", "OpenAI key set"]]);
  });

  it("speaks Spanish", async () => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es"));
    await mount({ generation_backends_list: () => [backend({ tier: 3, byok_configured: false })] });
    expect(screen.getAllByRole("row").map(cells)).toEqual([["OpenAI", "nivel 3", "imagen", "necesita una clave de OpenAI (añádela en Claves de API)"]]);
  });
});
