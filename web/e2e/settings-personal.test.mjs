// Settings' personal workspace: after signing in and turning the personal workspace on (unlocked in
// this window with its password, as personal-brain.test.mjs does), Settings sets up its recovery
// code, shown once with the runtime's disclosure and gone once stored, found in no file of the home;
// then the scope panel turns the workspace off after its confirmation, asking for the password when
// this computer holds none for the company workspace, and the runtime stand-in holds no active
// personal workspace any more. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL = "e2e-personal-credential-0123456789";
const DISCLOSURE = "Store this recovery code somewhere only you can reach. Velmoria keeps no copy and cannot show it again.";

/** The files under `root` (up to 8 MB each) whose bytes contain `needle`. */
function filesHolding(root, needle) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      let info;
      try {
        info = statSync(path);
      } catch {
        continue; // gone while read
      }
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && info.size <= 8 * 1024 * 1024 && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  walk(root);
  return found;
}

test("Settings sets up the recovery code once and turns the personal workspace off", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let personal = null;
  let label = null;
  let code = null;

  await step("turns on the personal workspace, unlocks it and opens Settings", async () => {
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    personal = enabled.personal_scope_id;
    label = (await bridge("tenant_list")).find((r) => r.tenant_id === personal).label;
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
    // Inside the page, so the window's unlock holds.
    await page.getByRole("button", { name: "Profile" }).click();
    await page.getByRole("menuitem", { name: "Settings" }).click();
    await page.getByRole("navigation", { name: "On this page" }).waitFor();
    await page.getByRole("tab", { name: "Workspaces and recovery" }).click();
  });

  await step("sets up the recovery code and shows it once with its disclosure", async () => {
    const recovery = page.locator("#settings-recovery");
    await recovery.getByTestId("recovery-state").getByText("No recovery code is set up yet.", { exact: false }).waitFor();
    await recovery.getByLabel("Your private workspace password").fill(CREDENTIAL);
    await recovery.getByRole("button", { name: "Set up a recovery code" }).click();
    const reveal = recovery.getByRole("status", { name: "Your new recovery code. It is shown only this once." });
    await reveal.getByText(DISCLOSURE, { exact: true }).waitFor();
    code = (await recovery.getByTestId("recovery-code").innerText()).trim();
    assert.match(code, /^[\w-]{8,}$/, `a recovery code: ${code}`);
    // The password field is gone with the set-up, and the runtime now knows a code is set up.
    assert.equal(await recovery.getByLabel("Your private workspace password").count(), 0);
    assert.equal((await bridge("tenant_fact_summary", { tenantId: personal })).has_personal_recovery, true);
    await recovery.getByTestId("recovery-state").getByText("A recovery code is set up.", { exact: false }).waitFor();
  });

  await step("once stored the code is gone from the page and was kept in no file", async () => {
    const recovery = page.locator("#settings-recovery");
    await recovery.getByRole("button", { name: "I have stored it" }).click();
    await recovery.getByText("The code is hidden now and cannot be shown again.", { exact: false }).waitFor();
    assert.equal(await recovery.getByTestId("recovery-code").count(), 0);
    assert.equal((await page.content()).includes(code), false, "the code is nowhere on the page");
    await recovery.getByRole("button", { name: "Make a new recovery code" }).waitFor();
    assert.deepEqual(filesHolding(process.env.HOME, code), [], "the code is in no file of the home");
  });

  await step("turns the personal workspace off from the scope panel after its confirmation", async () => {
    const panel = page.locator("#settings-part-workspaces");
    // The private workspace is listed by its kind, "Private", and by the name the shell gives it.
    const row = panel.locator("li.list-row", { has: page.locator("span.muted", { hasText: /^Private$/ }) });
    const name = await row.locator("strong").textContent();
    assert.ok(name === label || name === "Private", `listed as ${name}`);
    await row.getByRole("button", { name: "Turn off", exact: true }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Turn off" }).click();
    const notice = panel.getByRole("status").getByText(`${name} is turned off. Turn it on again with its password.`);
    const form = panel.getByRole("form", { name: "Turn off" });
    // This computer keeps the password under the personal workspace, not the company one, so the
    // panel asks for it; should it hold one, the workspace is off at once.
    await Promise.race([notice.waitFor(), form.waitFor()]);
    if (await form.isVisible()) {
      await form.getByLabel("Your private workspace password").fill(CREDENTIAL);
      await form.getByRole("button", { name: "Turn off with this password" }).click();
    }
    await notice.waitFor();
    assert.equal(await panel.getByRole("alert").count(), 0);
    const status = await bridge("tenant_personal_status", { tenantId: "velmoria-dev" });
    assert.equal(status.provisioned, false, JSON.stringify(status));
  });

  assert.deepEqual(pageErrors, []);
});
