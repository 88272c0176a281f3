// A Python tool server on Connect end to end: after signing in, a server whose command is uvx is
// added; the page prepares the application's own Python first (the build's uv beside the driver,
// which makes it from the system's python3 without a download) and only then adds the server.
// The interpreter is in the application data folder's managed runtime, the row is stored, and
// Remove takes it away. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// The application data folder; a build of the test preset is not a release, so it carries ".dev".
const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");
const managedPython = join(appData, "managed-runtime", "python", "bin", "python3");
const registryFile = join(appData, "mcp-servers.json");
const home = process.env.HOME ?? ".";

const storedNames = () => (existsSync(registryFile) ? JSON.parse(readFileSync(registryFile, "utf8")).servers.map((s) => s.name) : []);

test("a uvx tool server gets the managed Python prepared before it is added", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-tool-servers");
  const invoked = [];
  page.on("request", (r) => {
    if (r.url() === `${origin}/__velmoria/invoke`) invoked.push(JSON.parse(r.postData() ?? "{}").cmd);
  });

  await step("Connect's tool servers start empty", async () => {
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    await section.getByText("No tool server is stored yet.").waitFor();
    assert.equal(existsSync(managedPython), false);
  });

  await step("adding a uvx server prepares the Python runtime first, then adds it", async () => {
    const form = section.getByRole("form", { name: "Add a tool server" });
    await form.getByLabel("Name", { exact: true }).fill("py-tool");
    await form.getByLabel("Command", { exact: true }).fill("uvx");
    // A package that is not there: its start fails at once, without the network.
    await form.getByLabel("Arguments, one per line").fill(`--from\n${join(home, "no-such-package")}\npy-tool`);
    // Making the Python runtime and the server's first start run uv itself: alone they take about
    // ten seconds, and three times that beside a full parallel test run.
    const prepared = nextAnswer(page, origin, "mcp_prepare_managed_runtime", { timeout: 120_000 });
    const added = nextAnswer(page, origin, "mcp_add_server", { timeout: 120_000 });
    await form.getByRole("button", { name: "Add and start" }).click();
    assert.deepEqual(await prepared, { ready: true });
    await added;
    const order = invoked.filter((cmd) => cmd === "mcp_prepare_managed_runtime" || cmd === "mcp_add_server");
    assert.deepEqual(order, ["mcp_prepare_managed_runtime", "mcp_add_server"]);
    assert.ok(existsSync(managedPython), `the managed Python is at ${managedPython}`);
    await section.locator("li.tool-server", { has: page.getByText("py-tool", { exact: true }) }).waitFor();
    assert.deepEqual(storedNames(), ["py-tool"]);
    await section.getByText(/Preparing the Python runtime/).waitFor({ state: "detached" });
  });

  await step("Remove takes the row away", async () => {
    await section.locator("li.tool-server", { has: page.getByText("py-tool", { exact: true }) }).getByRole("button", { name: "Remove" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    await section.getByText("No tool server is stored yet.").waitFor();
    assert.deepEqual(storedNames(), []);
  });

  assert.deepEqual(pageErrors, []);
});
