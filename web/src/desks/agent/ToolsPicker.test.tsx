import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { McpServerEntry } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { STORAGE_PREFIX } from "../../lib/storage";
import { grantedToolKeysFor, setToolGranted } from "../../lib/tool-grants";
import { TeammateTools } from "../../pages/settings/TeammateTools";
import type { Scope } from "../../shell/scope-model";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AgentDesk } from "./AgentDesk";
import { NavigationGuardProvider } from "../../guard/navigation-guard";
import { ToolsPicker } from "./ToolsPicker";

function server(name: string, over: Partial<McpServerEntry> = {}): McpServerEntry {
  return {
    name,
    command: "node",
    args: [],
    cwd: null,
    transport: "stdio",
    endpoint: null,
    tenant_id: null,
    env_keys: [],
    connected: true,
    tools: [],
    error: null,
    catalog_id: null,
    ...over,
  };
}

const folder = { id: "g1", name: "Notes", location: "~/Notes", path: "/home/me/Notes", source: "local", sourceKind: "local", status: "active", reason: "", onlyOnThisMac: false };
const catalog = (roots: unknown[] = []) => ({ files: [], truncated: false, indexedAt: 0, access: "ready", grantId: null, roots, policy: { managed: false, description: "" } });

const acme: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };

async function picker(handlers: Record<string, Handler>, tenantId: string | null = "acme", desk = "research") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <ToolsPicker deskSlug={desk} tenantId={tenantId} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

const picked = () => screen.getByRole("group", { name: "Tools this desk may use" });

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("the composer's tools picker", () => {
  it("outside a workspace asks for one and reads nothing", async () => {
    const bridge = await picker({}, null);
    expect(within(picked()).getByText(/Open a workspace to grant this desk its tools/)).toBeTruthy();
    expect(bridge.calls).toEqual([]);
  });

  it("waits while the tools are read, then says there is none to grant", async () => {
    const servers = deferred<McpServerEntry[]>();
    await picker({ mcp_list_servers: () => servers.promise, documents_list: () => catalog() });
    expect(within(picked()).getByLabelText("Loading")).toBeTruthy();
    await act(async () => {
      servers.resolve([]);
      await flush(10);
    });
    expect(within(picked()).getByText(/There is no tool to grant yet/)).toBeTruthy();
  });

  it("a failed read is told in a sentence, and Try again reads again", async () => {
    let fail = true;
    const bridge = await picker({
      mcp_list_servers: () => {
        if (fail) throw "runtime error: mcp host poisoned";
        return [server("memory")];
      },
      documents_list: () => catalog(),
    });
    expect(within(picked()).getByText("The tools of this workspace could not be read.")).toBeTruthy();
    expect(screen.queryByText(/poisoned/)).toBeNull();
    fail = false;
    fireEvent.click(within(picked()).getByRole("button", { name: "Try again" }));
    await act(() => flush(10));
    expect(within(picked()).getByRole("checkbox", { name: "Tool server memory" })).toBeTruthy();
    expect(bridge.callsOf("documents_list")).toEqual([{ scopeId: "acme" }, { scopeId: "acme" }]);
  });

  it("a build without the tool-server list still offers the documents", async () => {
    await picker({ documents_list: () => catalog([folder]) });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(within(picked()).getAllByRole("checkbox").map((b) => b.parentElement?.textContent?.trim())).toEqual([
      "Documents in your connected folders",
    ]);
  });

  it("offers this computer's and this workspace's servers, and the documents once a folder is connected", async () => {
    await picker({
      mcp_list_servers: () => [server("memory"), server("theirs", { tenant_id: "other" }), server("ours", { tenant_id: "acme" })],
      documents_list: () => catalog([folder]),
    });
    const boxes = within(picked()).getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => b.parentElement?.textContent?.trim())).toEqual([
      "Tool server memory",
      "Tool server ours",
      "Documents in your connected folders",
    ]);
    expect(boxes.every((b) => !b.checked)).toBe(true);
  });

  it("says a server that is not running is not, and offers it only to be unticked", async () => {
    setToolGranted("acme", "research", "mcp:granted-stopped", true);
    await picker({
      mcp_list_servers: () => [server("stopped", { connected: false, error: "exited" }), server("granted-stopped", { connected: false }), server("memory")],
      documents_list: () => catalog(),
    });
    const box = (name: string) => within(picked()).getByRole("checkbox", { name: `Tool server ${name}` }) as HTMLInputElement;
    const note = /This tool server is not running, so a run would get none of its tools/;
    expect([box("stopped").disabled, box("granted-stopped").disabled, box("memory").disabled]).toEqual([true, false, false]);
    expect(within(picked()).getAllByText(note)).toHaveLength(2);
    expect(within(box("memory").closest("li") as HTMLElement).queryByText(note)).toBeNull();
    fireEvent.click(box("granted-stopped"));
    expect(grantedToolKeysFor("acme", "research")).toEqual([]);
  });

  it("ticks write this desk's grants; a grant no longer offered shows so it can be withdrawn", async () => {
    setToolGranted("acme", "research", "mcp:removed", true);
    setToolGranted("acme", "sales", "mcp:memory", true);
    await picker({ mcp_list_servers: () => [server("memory")], documents_list: () => catalog([folder]) });
    const gone = within(picked()).getByRole("checkbox", { name: "Tool server removed (no longer available)" }) as HTMLInputElement;
    expect(gone.checked).toBe(true);
    const memory = within(picked()).getByRole("checkbox", { name: "Tool server memory" }) as HTMLInputElement;
    expect(memory.checked).toBe(false);
    fireEvent.click(memory);
    fireEvent.click(within(picked()).getByRole("checkbox", { name: "Documents in your connected folders" }));
    fireEvent.click(gone);
    expect(grantedToolKeysFor("acme", "research")).toEqual(["mcp:memory", "connector:local_documents"]);
    expect(grantedToolKeysFor("acme", "sales")).toEqual(["mcp:memory"]);
    expect(memory.checked).toBe(true);
    expect(screen.queryByRole("checkbox", { name: /removed/ })).toBeNull();
  });

  it("a choice this device cannot keep says so and stays unticked", async () => {
    await picker({ mcp_list_servers: () => [server("memory")], documents_list: () => catalog() });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const memory = within(picked()).getByRole("checkbox", { name: "Tool server memory" }) as HTMLInputElement;
    fireEvent.click(memory);
    expect(screen.getByRole("alert").textContent).toMatch(/could not be saved on this device/);
    expect(memory.checked).toBe(false);
  });
});

describe("Settings' teammates' tools", () => {
  async function settings(handlers: Record<string, Handler>, current: Scope | null = acme) {
    const bridge = installBridge(handlers);
    render(
      <LocaleProvider>
        <TeammateTools current={current} />
        <ToolsPicker deskSlug="research" tenantId="acme" />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    return bridge;
  }

  it("outside a workspace asks for one", async () => {
    installBridge({});
    render(
      <LocaleProvider>
        <TeammateTools current={{ id: "master", name: "All", type: "master", provisioned: true }} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByText("Choose a workspace to grant its teammates tools.")).toBeTruthy();
  });

  it("a failed read is told in a sentence with Try again; a workspace without tools says so", async () => {
    installBridge({ mcp_list_servers: () => [], documents_list: () => Promise.reject("runtime error: documents store locked") });
    const { unmount } = render(
      <LocaleProvider>
        <TeammateTools current={acme} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByText("The tools of this workspace could not be read.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
    expect(screen.queryByText(/locked/)).toBeNull();
    unmount();
    installBridge({ mcp_list_servers: () => [server("theirs", { tenant_id: "other" })], documents_list: () => catalog() });
    render(
      <LocaleProvider>
        <TeammateTools current={acme} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByText(/There is no tool to grant yet/)).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("lists the workspace's desks against its tools; a tick there reaches the desk's own picker", async () => {
    await settings({ mcp_list_servers: () => [server("memory")], documents_list: () => catalog([folder]) });
    const table = screen.getByRole("table");
    const rows = within(table).getAllByRole("row").slice(1);
    // A company workspace: the primary desk and fourteen others.
    expect(rows).toHaveLength(15);
    expect(within(table).getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "Desk",
      "Tool server memory",
      "Documents in your connected folders",
    ]);
    const research = rows.find((r) => r.textContent?.includes("Research"))!;
    fireEvent.click(within(research).getByRole("checkbox", { name: /^Tool server memory for / }));
    expect(grantedToolKeysFor("acme", "research")).toEqual(["mcp:memory"]);
    expect((within(picked()).getByRole("checkbox", { name: "Tool server memory" }) as HTMLInputElement).checked).toBe(true);
    expect(window.localStorage.getItem(`${STORAGE_PREFIX}toolGrants.acme`)).toBe('{"research":["mcp:memory"]}');
  });
});

describe("a run and its tools", () => {
  const result = { final_answer: "Done.", steps_taken: 1, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null };

  async function run(grant: boolean) {
    if (grant) {
      setToolGranted("acme", "research", "mcp:memory", true);
      setToolGranted("acme", "research", "connector:local_documents", true);
      setToolGranted("acme", "sales", "mcp:crm", true);
    }
    const bridge = installBridge({
      claude_code_engine_get: () => false,
      agent_operating_rules: () => ({ block: "", ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
      thread_worktree_ensure: () => null,
      mcp_list_servers: () => [server("memory")],
      documents_list: () => catalog([folder]),
      agent_run: () => result,
    });
    render(
      <LocaleProvider>
        <NavigationGuardProvider>
          <AgentDesk deskSlug="research" recallTenantId="acme" />
        </NavigationGuardProvider>
      </LocaleProvider>,
    );
    await act(() => flush(10));
    fireEvent.change(screen.getByRole("textbox", { name: "Task" }), { target: { value: "Find the plan" } });
    if (!screen.queryByRole("textbox", { name: "Folder the agent works in" })) fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/home/me/p" } });
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await act(() => flush(10));
    return bridge.callsOf("agent_run") as { req: Record<string, unknown> }[];
  }

  it("sends the desk's grants and shows them by name beside the run", async () => {
    const [call] = await run(true);
    expect(call.req.granted_tool_keys).toEqual(["mcp:memory", "connector:local_documents"]);
    expect(screen.getByRole("note").textContent).toBe("This run has: Tool server memory, Documents in your connected folders.");
  });

  it("a desk with no grants sends none and says the run has only its own tools", async () => {
    const [call] = await run(false);
    expect("granted_tool_keys" in call.req).toBe(false);
    expect(screen.getByRole("note").textContent).toBe("This run has no added tools, only the desk's own.");
  });
});
