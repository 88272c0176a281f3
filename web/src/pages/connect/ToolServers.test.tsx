import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { StorageKeys, writeStored } from "../../lib/storage";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { parseEnvLines, ToolServersSection } from "./ToolServers";

const entry = (over: Record<string, unknown>) => ({
  name: "scripted",
  command: "npx",
  args: ["-y", "server"],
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

const quiet: Record<string, Handler> = {
  mcp_discover_importable_servers: () => [],
  mcp_governance_view: () => ({ governed: false, unresolved: false, scopes: [] }),
  mcp_usage_stats: () => ({ registered_server_count: 0, total_calls: 0, total_errors: 0, servers: [], scale_triggers: [] }),
};

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge({ ...quiet, ...handlers });
  render(
    <LocaleProvider>
      <ToolServersSection />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

afterEach(() => vi.restoreAllMocks());

describe("the tool-server section", () => {
  it("shows each server's state, tools and secret names, and retries one that is not running", async () => {
    let restarted = 0;
    const bridge = await mount({
      mcp_list_servers: () =>
        restarted === 0
          ? [entry({ env_keys: ["API_TOKEN"] }), entry({ name: "stopped", connected: false, tools: [] })]
          : [entry({ env_keys: ["API_TOKEN"] }), entry({ name: "stopped" })],
      mcp_restart_server: () => {
        restarted += 1;
        return entry({ name: "stopped" });
      },
    });
    expect(screen.getByText("Secrets set: API_TOKEN")).toBeTruthy();
    expect(screen.getByText("Not running")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Retry" })).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "Restart" })).toHaveLength(1);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_restart_server")).toEqual([{ name: "stopped" }]);
    expect(screen.queryByText("Not running")).toBeNull();
    // Both run now: each offers a restart, none a retry.
    expect(screen.getAllByRole("button", { name: "Restart" })).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("shows a failed retry's error and keeps Retry", async () => {
    await mount({
      mcp_list_servers: () => [entry({ name: "broken", connected: false, tools: [] })],
      mcp_restart_server: () => entry({ name: "broken", connected: false, tools: [], error: "mcp error: mcp transport: failed to spawn `x`" }),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await flush(20);
    });
    expect(screen.getByRole("alert").textContent).toBe("The tool server's program could not be started. Check its command in Connect → Tool servers.");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  it.each([
    ["en", "Add and start", "fresh is stored.", /^The tool server's program stopped before it answered\. Check its command and its arguments, then try again/],
    ["es", "Añadir y arrancar", "fresh está guardado.", /^El programa del servidor de herramientas se detuvo antes de responder\. Revisa su comando y sus argumentos/],
  ] as const)("says in %s how to go on when an added server's program exits, what Velmoria saw folded beneath", async (language, add, stored, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    const exited = "mcp error: mcp transport: MCP server closed its output stream";
    let listed: unknown[] = [];
    await mount({
      mcp_list_servers: () => listed,
      mcp_add_server: () => {
        listed = [entry({ name: "fresh", connected: false, tools: [], error: exited })];
        return listed[0];
      },
    });
    fireEvent.change(document.getElementById("tool-server-name")!, { target: { value: "fresh" } });
    fireEvent.change(document.getElementById("tool-server-command")!, { target: { value: "npx" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: add }));
      await flush(20);
    });
    expect(screen.getByRole("status").textContent).toBe(stored);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toMatch(sentence);
    expect(alert.closest("li")?.querySelector("details code")?.textContent).toBe(exited);
    // The back end's text is in the folded details only.
    expect([...document.querySelectorAll("code")].filter((c) => c.textContent === exited)).toHaveLength(1);
  });

  it("sends the added server with its environment and forgets the values", async () => {
    const bridge = await mount({
      mcp_list_servers: () => [],
      mcp_add_server: () => entry({ name: "fresh", env_keys: ["TOKEN"] }),
    });
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "fresh" } });
    fireEvent.change(screen.getByLabelText("Command"), { target: { value: "npx" } });
    fireEvent.change(screen.getByLabelText("Arguments, one per line"), { target: { value: "-y\nserver" } });
    const env = screen.getByLabelText(/^Environment/) as HTMLTextAreaElement;
    fireEvent.change(env, { target: { value: "TOKEN=s3cret" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add and start" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_add_server")).toEqual([
      { config: { name: "fresh", command: "npx", args: ["-y", "server"], cwd: null, env: { TOKEN: "s3cret" }, catalog_id: null } },
    ]);
    expect(env.value).toBe("");
    expect(screen.getByText("fresh is stored.")).toBeTruthy();
  });

  it("asks before it replaces a stored name, empties the form after an add, and edits with secret names only", async () => {
    const bridge = await mount({
      mcp_list_servers: () => [entry({ name: "ghost", command: "old-program", args: ["--first"], env_keys: ["TOKEN"], connected: false, tools: [], catalog_id: "cat-1" })],
      mcp_add_server: (args) => entry({ name: (args as { config: { name: string } }).config.name }),
    });
    const field = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement;
    const add = async () =>
      act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Add and start" }));
        await flush(20);
      });
    fireEvent.change(field("Name"), { target: { value: " ghost " } });
    fireEvent.change(field("Command"), { target: { value: "new-program" } });
    await add();
    expect(await answerConfirm("Cancel")).toBe("Replace ghost?");
    expect(bridge.callsOf("mcp_add_server")).toHaveLength(0);
    expect(field("Command").value).toBe("new-program");
    await add();
    await answerConfirm("Replace");
    expect(bridge.callsOf("mcp_add_server")).toHaveLength(1);
    expect(screen.getByText("ghost is changed.")).toBeTruthy();
    expect([field("Name"), field("Command"), field("Arguments, one per line"), field(/^Environment/)].map((f) => f.value)).toEqual(["", "", "", ""]);

    // A new name asks nothing.
    fireEvent.change(field("Name"), { target: { value: "other" } });
    fireEvent.change(field("Command"), { target: { value: "x" } });
    await add();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("mcp_add_server")).toHaveLength(2);

    // Edit: the stored words and the secret's name, no value; the name stays; a blank keeps the secret.
    await act(async () => {
      fireEvent.click(within(screen.getByText("ghost", { selector: "strong" }).closest("li")!).getByRole("button", { name: "Edit" }));
      await flush(5);
    });
    const form = screen.getByRole("form", { name: "Change ghost" });
    expect(within(form).getByLabelText("Name")).toHaveProperty("readOnly", true);
    expect([field("Name"), field("Command"), field("Arguments, one per line"), field(/^Environment/)].map((f) => f.value)).toEqual([
      "ghost",
      "old-program",
      "--first",
      "TOKEN",
    ]);
    fireEvent.change(field("Arguments, one per line"), { target: { value: "--second" } });
    await act(async () => {
      fireEvent.click(within(form).getByRole("button", { name: "Save and restart" }));
      await flush(20);
    });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("mcp_add_server")[2]).toEqual({
      config: { name: "ghost", command: "old-program", args: ["--second"], cwd: null, env: { TOKEN: "" }, catalog_id: "cat-1" },
    });
    expect(screen.getByRole("form", { name: "Add a tool server" })).toBeTruthy();
  });

  it("a stored server that did not start keeps its reason on its row until a start succeeds", async () => {
    const stored: ReturnType<typeof entry>[] = [];
    let restartError: string | null = "mcp error: mcp transport: failed to spawn `ghost-bin`: No such file or directory";
    await mount({
      mcp_list_servers: () => stored,
      mcp_add_server: () => {
        stored.push(entry({ name: "ghost", command: "ghost-bin", connected: false, tools: [], error: null }));
        return entry({ name: "ghost", command: "ghost-bin", connected: false, tools: [], error: "mcp error: mcp transport: failed to spawn `ghost-bin`: No such file or directory" });
      },
      mcp_restart_server: () => entry({ name: "ghost", command: "ghost-bin", connected: restartError === null, tools: [], error: restartError }),
    });
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "ghost" } });
    fireEvent.change(screen.getByLabelText("Command"), { target: { value: "ghost-bin" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add and start" }));
      await flush(20);
    });
    const missing = "The program ghost-bin was not found on this computer. Install it, or check the server's command in Connect → Tool servers.";
    const row = () => screen.getByText("ghost", { selector: "strong" }).closest("li")!;
    expect(within(row()).getByRole("alert").textContent).toBe(missing);
    restartError = null;
    await act(async () => {
      fireEvent.click(within(row()).getByRole("button", { name: "Retry" }));
      await flush(20);
    });
    expect(within(row()).queryByRole("alert")).toBeNull();
  });

  it.each([
    ["en", "Not running", "Retry", "Remove", "The program relic-bin was not found on this computer. Install it, or check the server's command in Connect → Tool servers."],
    ["es", "Detenido", "Reintentar", "Quitar", "El programa relic-bin no está en este equipo. Instálalo o revisa el comando del servidor en Conectar → Servidores de herramientas."],
  ] as const)("in %s, a server the launch could not start says why as its list reads it, with Retry and Remove", async (language, stopped, retry, remove, why) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({
      mcp_list_servers: () => [
        entry({ name: "relic", command: "relic-bin", args: [], connected: false, tools: [], error: "mcp error: mcp transport: failed to spawn `relic-bin`: No such file or directory" }),
      ],
    });
    const row = screen.getByText("relic", { selector: "strong" }).closest("li")!;
    expect(within(row).getByText(stopped)).toBeTruthy();
    expect(within(row).getByRole("alert").textContent).toBe(why);
    expect(within(row).getByRole("button", { name: retry })).toBeTruthy();
    expect(within(row).getByRole("button", { name: remove })).toBeTruthy();
    writeStored(StorageKeys.localePreference, "en");
  });

  it("lists every command before Import, then the import's result", async () => {
    const bridge = await mount({
      mcp_list_servers: () => [],
      mcp_discover_importable_servers: () => [
        { name: "repo-tool", command: "./run.sh", args: ["--serve"] },
      ],
      mcp_import_fleet: () => ({
        imported: [entry({ name: "repo-tool" })],
        skipped: [{ name: "remote", source: "Claude Code (user)", reason: "remote server (has a url); the app hosts stdio MCP servers only" }],
        found: 2,
        sources: ["Claude Code"],
      }),
    });
    expect(screen.getByText("./run.sh --serve")).toBeTruthy();
    expect(bridge.callsOf("mcp_import_fleet")).toHaveLength(0);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Import" }));
      await flush(20);
    });
    expect(screen.getByText("1 server imported.")).toBeTruthy();
    expect(screen.getByText("remote skipped: remote server (has a url); the app hosts stdio MCP servers only")).toBeTruthy();
  });

  it("removes after confirmation and says when a team's policy cannot be read", async () => {
    const bridge = await mount({
      mcp_list_servers: () => [entry({})],
      mcp_remove_server: () => null,
      mcp_governance_view: () => ({ governed: false, unresolved: true, scopes: [{ scope_id: "t", scope_label: "Team", state: "unresolved", allowed: [] }] }),
    });
    expect(screen.getByText(/cannot be read right now/)).toBeTruthy();
    expect(screen.getByText("Team: policy cannot be read")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_remove_server")).toEqual([]);
    await answerConfirm("Remove");
    expect(bridge.callsOf("mcp_remove_server")).toEqual([{ name: "scripted" }]);
  });

  const fillUvx = () => {
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "fetcher" } });
    fireEvent.change(screen.getByLabelText("Command"), { target: { value: "uvx" } });
    fireEvent.change(screen.getByLabelText("Arguments, one per line"), { target: { value: "mcp-server-fetch" } });
  };

  it("prepares the Python runtime before it adds a uvx server, and says so meanwhile", async () => {
    const prepared = deferred<{ ready: boolean }>();
    const bridge = await mount({
      mcp_list_servers: () => [],
      mcp_prepare_managed_runtime: () => prepared.promise,
      mcp_add_server: () => entry({ name: "fetcher", command: "uvx", args: ["mcp-server-fetch"] }),
    });
    fillUvx();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add and start" }));
      await flush(20);
    });
    expect(screen.getByText(/Preparing the Python runtime/)).toBeTruthy();
    expect(bridge.callsOf("mcp_add_server")).toHaveLength(0);
    await act(async () => {
      prepared.resolve({ ready: true });
      await flush(20);
    });
    expect(bridge.calls.map((c) => c.cmd).filter((cmd) => cmd === "mcp_prepare_managed_runtime" || cmd === "mcp_add_server")).toEqual([
      "mcp_prepare_managed_runtime",
      "mcp_add_server",
    ]);
    expect(screen.queryByText(/Preparing the Python runtime/)).toBeNull();
    expect(screen.getByText("fetcher is stored.")).toBeTruthy();
  });

  it.each([
    [
      "mcp error: Could not download the Python runtime Velmoria needs to run this connector: network unreachable",
      "Velmoria could not download the Python runtime this server needs (network unreachable). Check your internet connection, then try again.",
    ],
    [
      "mcp error: the bundled Python runtime (uv/uvx) is missing from this install; reinstall Velmoria Studio",
      "This installation is missing its own Python runtime. Reinstall Velmoria Studio, then add the server again.",
    ],
    ["runtime error: mcp prepare managed runtime worker failed", "The Python runtime this server needs could not be prepared. Try again; if it keeps failing, restart Velmoria."],
  ])("a failed preparation (%s) is told as a sentence and nothing is added", async (error, sentence) => {
    const bridge = await mount({
      mcp_list_servers: () => [],
      mcp_prepare_managed_runtime: () => {
        throw error;
      },
      mcp_add_server: () => entry({}),
    });
    fillUvx();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add and start" }));
      await flush(20);
    });
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(bridge.callsOf("mcp_add_server")).toHaveLength(0);
  });

  it("prepares the runtime before a uvx server's Retry, and never for another command", async () => {
    const bridge = await mount({
      mcp_list_servers: () => [
        entry({ name: "py", command: "uvx", args: ["tool"], connected: false, tools: [] }),
        entry({ name: "js", connected: false, tools: [] }),
      ],
      mcp_prepare_managed_runtime: () => ({ ready: true }),
      mcp_restart_server: (args) => entry({ name: (args as { name: string }).name }),
    });
    const retryOf = (name: string) =>
      within(screen.getByText(name, { selector: "strong" }).closest("li")!).getByRole("button", { name: "Retry" });
    await act(async () => {
      fireEvent.click(retryOf("js"));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_prepare_managed_runtime")).toHaveLength(0);
    await act(async () => {
      fireEvent.click(retryOf("py"));
      await flush(20);
    });
    const order = bridge.calls.map((c) => c.cmd).filter((cmd) => cmd === "mcp_prepare_managed_runtime" || cmd === "mcp_restart_server");
    expect(order).toEqual(["mcp_restart_server", "mcp_prepare_managed_runtime", "mcp_restart_server"]);
  });

  it("reads environment lines", () => {
    expect(parseEnvLines("A=1\n\nB=\nC\nD=x=y")).toEqual({ A: "1", B: "", C: "", D: "x=y" });
  });
});
