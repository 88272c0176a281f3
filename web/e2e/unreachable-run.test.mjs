// A desk run started once the workspace's service has gone away: the run ends with one answer that
// a member can read, the back end stays up (a later command answers) and ends cleanly.
// Started by run.sh with this file's name and VELMORIA_STANDIN_CLI.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const WORKSPACE = "Velmoria Development";
// What a library says of a refused connection, which a member must never read.
const RAW = /Failed to connect|Couldn't connect|127\.0\.0\.1|curl/;

test("a desk run with the workspace's service unreachable ends with one answer and the back end stays up", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "the run needs the stand-in programs (VELMORIA_STANDIN_CLI)");
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-unreachable-run-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  writeFileSync(join(root, "README.md"), "A project to try the agent on.\n");

  const { page, origin, driver, bridge, stopRuntime } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);

  await step("the desk opens in the workspace, then its service stops", async () => {
    await page.locator("#scope-select").selectOption({ label: WORKSPACE });
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
    await page.goto(`${origin}/agents/research`);
    await page.getByRole("button", { name: "Start the run" }).waitFor();
    await stopRuntime();
  });

  await step("the run ends with one answer", async () => {
    driver.send({ folder_choice: root });
    await page.getByRole("button", { name: "Choose a folder…" }).click();
    await page.locator(".folder-chosen").getByText(root, { exact: true }).waitFor();
    await page.getByRole("textbox", { name: "Task" }).fill("Look through this project and leave me a short note.");
    driver.send({ dialog_answer: "Allow" });
    // The whole reply: a run may end with a result or be refused, but it answers.
    const run = page
      .waitForResponse(
        (r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === "agent_run",
        { timeout: 120_000 },
      )
      .then((r) => r.json());
    run.catch(() => {});
    await page.getByRole("button", { name: "Start the run" }).click();
    const reply = await run;
    assert.ok("ok" in reply || "err" in reply, `agent_run answered: ${JSON.stringify(reply)}`);
    if ("err" in reply) assert.doesNotMatch(JSON.stringify(reply.err), RAW, "the refusal is a sentence");
    await page.getByRole("button", { name: "Start the run" }).waitFor({ timeout: 60_000 });
  });

  await step("the back end still answers", async () => {
    const state = await bridge("auth_sign_in_state", {});
    assert.ok(state !== undefined && state !== null, "auth_sign_in_state answers after the run");
    assert.equal(driver.child.exitCode, null, "the back end is still running");
  });
});
