import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { App } from "../App";
import { LocaleProvider } from "../i18n/locale";
import { moveEngine } from "../onboarding/router-model";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { EngineOrderSection, ModelRoutingSection } from "./routing";

const CLAUDE = "claude-max";
const CODEX = "openai-codex";

const detected = [
  { kind: "claude", binary: "claude", path: "/b/claude", version: "2.1.3", daemon_running: null, version_supported: null, minimum_version: null },
  { kind: "codex", binary: "codex", path: "/b/codex", version: "0.146.9", daemon_running: null, version_supported: false, minimum_version: "0.147.0" },
  { kind: "ollama", binary: "ollama", path: "/b/ollama", version: "0.12.6", daemon_running: false, version_supported: null, minimum_version: null },
  { kind: "lmstudio", binary: "lms", path: "/b/lms", version: null, daemon_running: true, version_supported: null, minimum_version: null },
];
const presets = [
  { category: "code", label: "Code", primary: { provider: "claude-max", cli: "claude", model: "opus", reason: "best at code", requires_api_key: null }, fallback: null },
  { category: "image", label: "Image", primary: null, fallback: null },
];

async function mount(ui: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{ui}</LocaleProvider>);
  await act(() => flush(10));
  return bridge;
}

describe("moving an engine", () => {
  it.each([
    [[CLAUDE, CODEX], 1, -1, [CODEX, CLAUDE]],
    [[CLAUDE, CODEX], 0, 1, [CODEX, CLAUDE]],
    [[CLAUDE, CODEX], 0, -1, [CLAUDE, CODEX]],
    [[CLAUDE, CODEX], 1, 1, [CLAUDE, CODEX]],
    [[CLAUDE, CODEX], 5, -1, [CLAUDE, CODEX]],
  ] as const)("%j moving %i by %i gives %j", (order, index, step, expected) => {
    const before = [...order];
    expect(moveEngine(order, index, step)).toEqual(expected);
    expect(order).toEqual(before);
  });
});

describe("model routing in settings", () => {
  it("lists the programs with what keeps each from working, and every preset", async () => {
    await mount(<ModelRoutingSection />, { detect_clis: () => ({ detected, presets, needs_api_key_fallback: false }) });
    expect(await screen.findByText("Out of date: needs 0.147.0 or newer.")).toBeTruthy();
    expect(screen.getByText("Not running. Start it with “ollama serve”.")).toBeTruthy();
    expect(screen.getByText("Running")).toBeTruthy();
    expect(screen.getByText("version unknown")).toBeTruthy();
    expect(screen.getByText("Code")).toBeTruthy();
    expect(screen.getByText("Primary: Claude subscription · Claude Opus — Fallback: none")).toBeTruthy();
    // The category's own name, not the back end's label for it.
    expect(screen.getByText("Image generation")).toBeTruthy();
    expect(screen.queryByText(/claude-max/)).toBeNull();
    expect(screen.getByText("Primary: none — Fallback: none")).toBeTruthy();
  });

  it("sets the programs found and the routes apart as parts of the card", async () => {
    await mount(<ModelRoutingSection />, { detect_clis: () => ({ detected, presets, needs_api_key_fallback: false }) });
    await screen.findByText("Running");
    const parts = [...document.querySelectorAll("#settings-model-routing .card-part")];
    expect(parts.map((part) => part.querySelector(":scope > h3")?.textContent)).toEqual(["Programs on this computer", "Routes by kind of work"]);
    expect(parts[0].contains(screen.getByText("Running"))).toBe(true);
    expect(parts[1].contains(screen.getByText("Image generation"))).toBe(true);
  });

  it("checks again after dropping the cached PATH, and shows the programs found now", async () => {
    let found: typeof detected = [];
    const bridge = await mount(<ModelRoutingSection />, {
      detect_clis: () => ({ detected: found, presets, needs_api_key_fallback: true }),
      refresh_cli_status: () => null,
    });
    expect(await screen.findByText("No AI program found on this computer.")).toBeTruthy();
    found = detected.slice(0, 1);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Check again" }));
      await flush(10);
    });
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["detect_clis", "refresh_cli_status", "detect_clis"]);
    expect(screen.getByText("Claude")).toBeTruthy();
    expect(screen.queryByText("No AI program found on this computer.")).toBeNull();
  });
});

describe("the engine order on Connect", () => {
  it("moves Codex up, saves it, and shows the order the back end answers", async () => {
    const bridge = await mount(<EngineOrderSection />, {
      member_engine_order_get: () => [CLAUDE, CODEX],
      member_engine_order_set: (args) => (args as { engines: string[] }).engines,
    });
    const names = () => screen.getAllByRole("listitem").map((li) => li.querySelector("strong")?.textContent);
    expect(await screen.findByText("Claude")).toBeTruthy();
    expect(names()).toEqual(["Claude", "Codex"]);
    expect((screen.getByRole("button", { name: "Move Claude up" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Move Codex up" }));
      await flush(10);
    });
    expect(bridge.callsOf("member_engine_order_set")).toEqual([{ engines: [CODEX, CLAUDE] }]);
    expect(names()).toEqual(["Codex", "Claude"]);
  });

  it("keeps the shown order and says why when the save fails", async () => {
    await mount(<EngineOrderSection />, {
      member_engine_order_get: () => [CLAUDE, CODEX],
      member_engine_order_set: () => {
        throw "shell error: disk full";
      },
    });
    await screen.findByText("Claude");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Move Claude down" }));
      await flush(10);
    });
    expect(screen.getByText("shell error: disk full")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((li) => li.querySelector("strong")?.textContent)).toEqual(["Claude", "Codex"]);
  });
});

async function open(path: string, handlers: Record<string, Handler> = {}) {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({ peek_pending_deep_link_nav: () => null, auth_route_report: () => null, ...handlers });
  render(<App />);
  await act(() => flush(10));
  return bridge;
}

describe("the router set-up with programs found", () => {
  it("marks an old Codex and a stopped Ollama, and saves every category's choice", async () => {
    const bridge = await open("/onboarding/router/", {
      router_config_get: () => null,
      detect_clis: () => ({ detected, presets, needs_api_key_fallback: false }),
      router_config_set: () => null,
    });
    expect(await screen.findByText("Out of date: needs 0.147.0 or newer.")).toBeTruthy();
    expect(screen.getByText("Not running. Start it with “ollama serve”.")).toBeTruthy();
    // "Image" has neither route: skipping is all there is, so no "More options" under it.
    expect(screen.getAllByRole("button", { name: "More options" })).toHaveLength(1);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save router setup" }));
      await flush(10);
    });
    const [saved] = bridge.callsOf("router_config_set") as { config: { provider_choices: Record<string, string> } }[];
    expect(saved.config.provider_choices).toEqual({ code: "primary", image: "disabled" });
    expect(screen.getByText("Saved. Your routing is live.")).toBeTruthy();
  });

  it("with no program found offers the install page and a fresh check", async () => {
    const bridge = await open("/onboarding/router/", {
      router_config_get: () => null,
      detect_clis: () => ({ detected: [], presets, needs_api_key_fallback: true }),
    });
    expect(await screen.findByText("No AI program found")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open Claude Code setup docs" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "I installed it, check again" }));
      await flush(10);
    });
    expect(bridge.callsOf("detect_clis")).toHaveLength(2);
  });
});

describe("the router probe", () => {
  it("says in a sentence that routed calls are not in this version yet", async () => {
    const bridge = await open("/spikes/router-probe/");
    const prompt = await screen.findByLabelText("Prompt");
    await act(async () => {
      fireEvent.change(prompt, { target: { value: "hello" } });
      fireEvent.change(screen.getByLabelText("Category"), { target: { value: "code" } });
      fireEvent.click(screen.getAllByRole("button", { name: "Run" })[1]);
      await flush(10);
    });
    expect(bridge.callsOf("router_invoke")).toEqual([{ req: { category: "code", system: "", user: "hello" } }]);
    expect(screen.getByText("This part of Velmoria is not ready in this version yet. It arrives with a later update.")).toBeTruthy();
    expect(screen.queryByText(/Command router_invoke not found/)).toBeNull();
  });
});
