// Connect's tool servers end to end, on the published servers pinned in tests/mcp_host/peers (run
// through node over stdio): after signing in, add server-everything and see its tools, restart it
// (a new program), remove it (stopped, unstored); then import the servers a fixture of another
// program's configuration names (~/.claude.json and a listed project's .mcp.json in the temporary
// home): discovery shows every command before Import and starts nothing, Import starts them and says
// what it skipped. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";
import { appData, artefacts, assertReplacedProgram, childrenRunning, endChildrenAfter, peers, prepareRun, shots } from "./desk-setup.mjs";

const EVERYTHING = join(peers, "node_modules/@modelcontextprotocol/server-everything/dist/index.js");
const MEMORY = join(peers, "node_modules/@modelcontextprotocol/server-memory/dist/index.js");
const NODE = process.execPath;
const registryFile = join(appData, "mcp-servers.json");
const home = process.env.HOME ?? ".";
const project = join(home, "work", "site");
const memoryFile = join(home, "memory-graph.jsonl");

/** The stored rows' names and launches, as on disk. */
function storedServers() {
  if (!existsSync(registryFile)) return [];
  const document = JSON.parse(readFileSync(registryFile, "utf8"));
  return document.servers.map((s) => [s.name, s.command, s.args]);
}

test("tool servers: add server-everything, restart, remove; import another program's servers", async (t) => {
  prepareRun();
  assert.ok(existsSync(EVERYTHING) && existsSync(MEMORY), `the pinned servers are installed in ${peers} (scripts/setup)`);

  const { page, origin, driver, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const driverPid = driver.child.pid;
  endChildrenAfter(t, driverPid, [EVERYTHING, MEMORY]);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-tool-servers");
  const row = (name) => section.locator("li.tool-server", { has: page.getByText(name, { exact: true }) });
  const listed = async () => (await bridge("mcp_list_servers")).map((s) => [s.name, s.connected, s.env_keys]);
  let firstPid = null;

  await step("the section starts empty, with nothing to import", async () => {
    const read = nextAnswer(page, origin, "mcp_discover_importable_servers");
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    assert.deepEqual(await read, []);
    await section.getByText("No tool server is stored yet.").waitFor();
    await section.getByText("No server found in Claude Code or Claude Desktop.").waitFor();
    await section.getByText("No team restricts which tool servers may run on this computer.").waitFor();
  });

  await step("adds server-everything over stdio and lists its tools", async () => {
    const form = section.getByRole("form", { name: "Add a tool server" });
    await form.getByLabel("Name", { exact: true }).fill("everything");
    await form.getByLabel("Command", { exact: true }).fill(NODE);
    await form.getByLabel("Arguments, one per line").fill(`${EVERYTHING}\nstdio`);
    const added = nextAnswer(page, origin, "mcp_add_server");
    await form.getByRole("button", { name: "Add and start" }).click();
    const entry = await added;
    assert.equal(entry.error, null);
    assert.equal(entry.connected, true);
    const tools = entry.tools.map((tool) => tool.name);
    assert.ok(tools.includes("echo") && tools.includes("get-sum"), `server-everything's tools: ${tools}`);
    await form.getByRole("status").getByText("everything is stored.").waitFor();
    await row("everything").getByText("Running", { exact: true }).waitFor();
    await row("everything").getByText(`${tools.length} tools: ${tools.join(", ")}`).waitFor();
    await row("everything").getByText(`${NODE} ${EVERYTHING} stdio`).waitFor();
    assert.deepEqual(await listed(), [["everything", true, []]]);
    assert.deepEqual(storedServers(), [["everything", NODE, [EVERYTHING, "stdio"]]]);
    const pids = childrenRunning(driverPid, EVERYTHING);
    assert.equal(pids.length, 1, `one server-everything runs: ${pids}`);
    firstPid = pids[0];
  });

  await step("restarts it: another program answers with the same tools", async () => {
    const before = await bridge("mcp_list_servers");
    const restarted = nextAnswer(page, origin, "mcp_restart_server");
    await row("everything").getByRole("button", { name: "Restart" }).click();
    const entry = await restarted;
    assert.equal(entry.error, null);
    assert.equal(entry.connected, true);
    assert.deepEqual(entry.tools.map((x) => x.name), before[0].tools.map((x) => x.name));
    await row("everything").getByText("Running", { exact: true }).waitFor();
    assertReplacedProgram(driverPid, EVERYTHING, firstPid);
    assert.equal(await section.getByRole("alert").count(), 0);
  });

  await step("removes it: stopped and no longer stored", async () => {
    const removed = nextAnswer(page, origin, "mcp_remove_server");
    await row("everything").getByRole("button", { name: "Remove" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    assert.equal(await removed, null);
    await section.getByText("No tool server is stored yet.").waitFor();
    assert.deepEqual(await listed(), []);
    assert.deepEqual(storedServers(), []);
    assert.deepEqual(childrenRunning(driverPid, EVERYTHING), [], "the removed server's program ended");
  });

  await step("discovery shows every command of the fixture before Import, starting nothing", async () => {
    mkdirSync(project, { recursive: true });
    writeFileSync(
      join(home, ".claude.json"),
      JSON.stringify({
        mcpServers: {
          "everything-user": { command: NODE, args: [EVERYTHING, "stdio"] },
          "remote-docs": { type: "http", url: "https://docs.example.invalid/mcp" },
        },
        projects: { [project]: { allowedTools: [] } },
      }),
    );
    // Only the project's own file names this server: it must still be shown before it is started.
    writeFileSync(
      join(project, ".mcp.json"),
      JSON.stringify({ mcpServers: { memory: { command: NODE, args: [MEMORY], env: { MEMORY_FILE_PATH: memoryFile } } } }),
    );
    const read = nextAnswer(page, origin, "mcp_discover_importable_servers");
    await page.reload();
    const found = await read;
    assert.deepEqual(
      found.map((s) => [s.name, s.command, s.args]),
      [
        ["everything-user", NODE, [EVERYTHING, "stdio"]],
        ["memory", NODE, [MEMORY]],
      ],
    );
    await section.getByText("Import starts each of these commands on this computer. Read them first.").waitFor();
    for (const s of found) {
      const line = section.locator("li.list-row", { has: page.getByText(s.name, { exact: true }) });
      await line.locator("code").getByText(`${NODE} ${s.args.join(" ")}`, { exact: true }).waitFor();
    }
    await section.getByRole("button", { name: "Import", exact: true }).waitFor();
    assert.deepEqual(await listed(), [], "discovery registers nothing");
    assert.deepEqual(childrenRunning(driverPid, EVERYTHING), []);
    assert.deepEqual(childrenRunning(driverPid, MEMORY), []);
  });

  await step("Import starts both servers and names the one it skipped", async () => {
    const imported = nextAnswer(page, origin, "mcp_import_fleet");
    await section.getByRole("button", { name: "Import", exact: true }).click();
    const result = await imported;
    assert.deepEqual(result.imported.map((s) => [s.name, s.connected, s.error]), [
      ["everything-user", true, null],
      ["memory", true, null],
    ]);
    assert.deepEqual(result.skipped.map((s) => s.name), ["remote-docs"]);
    const status = section.getByRole("status").filter({ hasText: "2 servers imported." });
    await status.waitFor();
    await status.getByText(/^remote-docs skipped: /).waitFor();
    await row("everything-user").getByText("Running", { exact: true }).waitFor();
    await row("memory").getByText("Running", { exact: true }).waitFor();
    // The environment value went to the keyring: its name is shown, never the value.
    await row("memory").getByText("Secrets set: MEMORY_FILE_PATH").waitFor();
    assert.equal(await section.getByText(memoryFile).count(), 0, "no secret value on the page");
    assert.ok(!readFileSync(registryFile, "utf8").includes(memoryFile), "no secret value in the stored registry");
    assert.deepEqual(await listed(), [
      ["everything-user", true, []],
      ["memory", true, ["MEMORY_FILE_PATH"]],
    ]);
    assert.equal(childrenRunning(driverPid, EVERYTHING).length, 1);
    assert.equal(childrenRunning(driverPid, MEMORY).length, 1);
  });

  await step("removing the imported servers stops them", async () => {
    for (const name of ["everything-user", "memory"]) {
      const removed = nextAnswer(page, origin, "mcp_remove_server");
      await row(name).getByRole("button", { name: "Remove" }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
      assert.equal(await removed, null);
      await row(name).waitFor({ state: "detached" });
    }
    await section.getByText("No tool server is stored yet.").waitFor();
    assert.deepEqual(childrenRunning(driverPid, EVERYTHING), []);
    assert.deepEqual(childrenRunning(driverPid, MEMORY), []);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
