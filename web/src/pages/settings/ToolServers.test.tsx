import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { SettingsToolServersSection } from "./ToolServers";

const entry = (over: Record<string, unknown>) => ({
  name: "everything",
  command: "node",
  args: ["index.js", "stdio"],
  cwd: null,
  transport: "stdio",
  endpoint: null,
  tenant_id: null,
  env_keys: [],
  connected: true,
  tools: [{ name: "echo", description: "", input_schema: "{}" }],
  error: null,
  catalog_id: null,
  ...over,
});

const usage = {
  registered_server_count: 1,
  total_calls: 4,
  total_errors: 1,
  servers: [{ server_id: "everything", server_name: "everything", calls: 4, errors: 1, avg_latency_ms: 12 }],
  scale_triggers: [],
};

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge({ mcp_usage_stats: () => usage, ...handlers });
  render(
    <LocaleProvider>
      <SettingsToolServersSection />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

afterEach(() => vi.restoreAllMocks());

describe("tool servers in Settings", () => {
  it("lists each server with its state and usage, and sends adding to Connect", async () => {
    await mount({ mcp_list_servers: () => [entry({}), entry({ name: "stopped", connected: false, tools: [], error: "mcp error: mcp transport: MCP server closed its output stream" })] });
    const section = document.querySelector("#settings-tool-servers")!;
    expect(section.textContent).toContain("Running");
    expect(section.textContent).toContain("Not running");
    expect(screen.getByRole("alert").textContent).toBe(
      "The tool server's program stopped before it answered. Check its command and its arguments, then try again; the details below show what Velmoria saw.",
    );
    expect(section.querySelector("details code")?.textContent).toBe("mcp error: mcp transport: MCP server closed its output stream");
    expect(screen.getByText("4 calls, 1 errors")).toBeTruthy();
    expect(screen.getByText("everything: 4 calls, 1 errors, 12 ms on average")).toBeTruthy();
    expect(screen.queryByRole("form", { name: "Add a tool server" })).toBeNull();
    expect(screen.getByRole("link", { name: "Add or import tool servers on the Connect page" }).getAttribute("href")).toBe(
      "/connect/#connect-tool-servers",
    );
  });

  it("sets the usage since launch apart from the server list, as a part of the card", async () => {
    await mount({ mcp_list_servers: () => [entry({})] });
    const part = screen.getByRole("heading", { name: "Usage since launch" }).parentElement as HTMLElement;
    expect(part.classList.contains("card-part")).toBe(true);
    expect(part.textContent).toContain("4 calls, 1 errors");
    expect(part.textContent).not.toContain("Running");
  });

  it("says when none is stored", async () => {
    await mount({ mcp_list_servers: () => [] });
    expect(screen.getByText("No tool server is stored yet.")).toBeTruthy();
  });

  it("restarts and removes a server, then reads the list again", async () => {
    let stored = [entry({})];
    const bridge = await mount({
      mcp_list_servers: () => stored,
      mcp_restart_server: () => entry({}),
      mcp_remove_server: () => {
        stored = [];
        return null;
      },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Restart" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_restart_server")).toEqual([{ name: "everything" }]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
      await flush(20);
    });
    expect(await answerConfirm("Remove")).toBe("Remove everything? It is stopped and its secrets are deleted from this computer.");
    expect(bridge.callsOf("mcp_remove_server")).toEqual([{ name: "everything" }]);
    expect(bridge.callsOf("mcp_list_servers")).toHaveLength(3);
    expect(screen.getByText("No tool server is stored yet.")).toBeTruthy();
  });

  it("shows a list that cannot be read as an error with a retry", async () => {
    await mount({
      mcp_list_servers: () => {
        throw "the registry could not be read";
      },
    });
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});
