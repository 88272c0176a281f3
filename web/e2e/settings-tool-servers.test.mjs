// Settings' tool servers, on the published server-everything pinned in tests/mcp_host/peers (run by
// node over stdio): after signing in, the server is added on Connect as tool-servers.test.mjs adds
// it; Settings lists it running with its tools and its usage line, restarts it (a new program) and
// removes it (its program ended, its row gone from mcp-servers.json). Started by run.sh with this
// file's name.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";
import { appData, artefacts, assertReplacedProgram, childrenRunning, endChildrenAfter, peers, prepareRun, shots } from "./desk-setup.mjs";

const EVERYTHING = join(peers, "node_modules/@modelcontextprotocol/server-everything/dist/index.js");
const NODE = process.execPath;
const registryFile = join(appData, "mcp-servers.json");

function storedNames() {
  if (!existsSync(registryFile)) return [];
  return JSON.parse(readFileSync(registryFile, "utf8")).servers.map((s) => s.name);
}

test("Settings lists, restarts and removes a tool server added on Connect", async (t) => {
  prepareRun();
  assert.ok(existsSync(EVERYTHING), `the pinned server is installed in ${peers} (scripts/setup)`);
  const { page, origin, driver, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const driverPid = driver.child.pid;
  endChildrenAfter(t, driverPid, [EVERYTHING]);
  const step = stepper(t, page, shots);
  const section = page.locator("#settings-tool-servers");
  const row = () => section.locator("li.tool-server", { has: page.getByText("everything", { exact: true }) });
  let tools = [];
  let firstPid = null;

  await step("Settings has none before one is added", async () => {
    await page.goto(`${origin}/settings/#settings-tool-servers`);
    await section.getByText("No tool server is stored yet.").waitFor();
    await section.getByRole("link", { name: "Add or import tool servers on the Connect page" }).waitFor();
  });

  await step("adds server-everything on Connect", async () => {
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    const form = page.locator("#connect-tool-servers").getByRole("form", { name: "Add a tool server" });
    await form.getByLabel("Name", { exact: true }).fill("everything");
    await form.getByLabel("Command", { exact: true }).fill(NODE);
    await form.getByLabel("Arguments, one per line").fill(`${EVERYTHING}\nstdio`);
    const added = nextAnswer(page, origin, "mcp_add_server");
    await form.getByRole("button", { name: "Add and start" }).click();
    const entry = await added;
    assert.equal(entry.error, null);
    tools = entry.tools.map((tool) => tool.name);
    await form.getByRole("status").getByText("everything is stored.").waitFor();
  });

  await step("Settings lists it running with its tools and its usage", async () => {
    await page.goto(`${origin}/settings/#settings-tool-servers`);
    await row().getByText("Running", { exact: true }).waitFor();
    await row().getByText(`${tools.length} tools: ${tools.join(", ")}`).waitFor();
    await row().getByText(`${NODE} ${EVERYTHING} stdio`).waitFor();
    await section.getByText(/^\d+ calls, \d+ errors$/).waitFor();
    const pids = childrenRunning(driverPid, EVERYTHING);
    assert.equal(pids.length, 1, `one server-everything runs: ${pids}`);
    firstPid = pids[0];
  });

  await step("restarts it from Settings: another program answers", async () => {
    const restarted = nextAnswer(page, origin, "mcp_restart_server");
    await row().getByRole("button", { name: "Restart" }).click();
    const entry = await restarted;
    assert.equal(entry.error, null);
    assert.equal(entry.connected, true);
    await row().getByText("Running", { exact: true }).waitFor();
    assertReplacedProgram(driverPid, EVERYTHING, firstPid);
    assert.equal(await section.getByRole("alert").count(), 0);
  });

  await step("removes it from Settings: stopped and no longer stored", async () => {
    const removed = nextAnswer(page, origin, "mcp_remove_server");
    await row().getByRole("button", { name: "Remove" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    assert.equal(await removed, null);
    await section.getByText("No tool server is stored yet.").waitFor();
    assert.deepEqual(await bridge("mcp_list_servers"), []);
    assert.deepEqual(storedNames(), []);
    assert.deepEqual(childrenRunning(driverPid, EVERYTHING), [], "the removed server's program ended");
  });

  assert.deepEqual(pageErrors, []);
});
