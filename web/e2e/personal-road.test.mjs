// The personal road end to end: after signing in to the company workspaces, "Private" offers its
// activation card instead of showing the back end's refusals; from its personal e-mail way in, the
// personal onboarding creates
// one with a personal e-mail through the identity stand-in and the runtime stand-in's
// personal-account route; then, with that brain's key taken out of the keyring, the reconnect hint
// names it and the frame offers the reconnect. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { followIdpAddress, privateWorkspaceShown, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL_SERVICE = "velmoria-studio-personal-credential.dev";
const PERSONAL_EMAIL = "ana.personal@home.example";

/** The accounts whose personal key the keyring holds; secret-tool lists attributes on standard error. */
function keyringCredentials() {
  const listing = spawnSync("secret-tool", ["search", "--all", "service", CREDENTIAL_SERVICE], {
    encoding: "utf8",
    stdio: ["ignore", "ignore", "pipe"],
  });
  assert.equal(listing.error, undefined, "secret-tool runs");
  return [...listing.stderr.matchAll(/^attribute\.account = (.*)$/gm)].map((m) => m[1]);
}

/** Follows the address the application opens through the identity stand-in and hands back its callback. */
async function finishInBrowser(page, driver, idpUrl, from) {
  const { openUrl, callback } = await followIdpAddress({ page, driver, idpUrl }, from);
  driver.send({ deep_link: callback });
  return openUrl;
}

test("Private sets up a personal brain, and a brain whose key is gone offers its reconnect", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, driver, bridge, pageErrors, idpUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let brain = null;

  await step("Private says it is not turned on yet and offers its activation", async () => {
    await page.locator("#scope-select").selectOption({ label: "Private" });
    // One heading and one card: the password way in, with the personal e-mail as its alternative.
    const card = page.getByTestId("private-activation");
    await card.waitFor();
    await page.waitForTimeout(1500);
    const text = await page.locator("body").innerText();
    assert.equal(text.split("Turn on your private workspace").length - 1, 1, text);
    assert.doesNotMatch(text, /scope_access:|runtime error|no token in keychain|We could not tell/);
  });

  await step("the personal onboarding creates the brain with a personal e-mail", async () => {
    await page.getByTestId("private-activation").getByRole("link", { name: "Set it up with a personal email instead" }).click();
    // "Add your personal brain" for a member of an organisation, else "Set up your personal brain".
    await page.getByRole("heading", { name: /^(Add|Set up) your private workspace$/ }).waitFor();
    await page.getByLabel("Personal email").fill(PERSONAL_EMAIL);
    const from = driver.lines.length;
    await page.getByRole("button", { name: "Continue with personal email" }).click();
    await finishInBrowser(page, driver, idpUrl, from);
    await driver.waitForJson("the provisioned brain", (m) => m?.event === "auth:personal-account-provisioned", { from });
    await page.getByRole("heading", { name: "Pick what to bring in" }).waitFor();
    const rows = await bridge("tenant_list");
    brain = rows.find((r) => r.personal_access_mode === "account");
    assert.ok(brain, JSON.stringify(rows));
    assert.equal(brain.personal_account_email, PERSONAL_EMAIL);
    assert.ok(keyringCredentials().includes(`${brain.tenant_id}:${brain.tenant_id}`), "the brain's key is kept");
  });

  await step("the brain replaces the Private choice", async () => {
    await page.getByRole("button", { name: "Skip for now" }).first().click();
    await page.getByRole("navigation", { name: "Navigation" }).waitFor();
    // One workspace under its name: the brain, no longer the choice before it.
    const shown = privateWorkspaceShown(brain);
    const options = await page.locator("#scope-select option").evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options.filter(([, text]) => text === shown), [[brain.tenant_id, shown]], JSON.stringify(options));
    await page.locator("#scope-select").selectOption(brain.tenant_id);
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${shown}$`) }).waitFor();
    assert.equal(await page.getByRole("heading", { name: /^Reconnect / }).count(), 0);
  });

  await step("with its key gone from the keyring, the frame offers the reconnect", async () => {
    const account = `${brain.tenant_id}:${brain.tenant_id}`;
    const cleared = spawnSync("secret-tool", ["clear", "service", CREDENTIAL_SERVICE, "account", account], { stdio: "ignore" });
    assert.equal(cleared.status, 0);
    assert.ok(!keyringCredentials().includes(account));
    assert.deepEqual(await bridge("personal_reconnect_hint"), { tenant_id: brain.tenant_id, label: brain.label });
    await page.goto(`${origin}/`);
    await page.getByRole("heading", { name: `Reconnect ${privateWorkspaceShown(brain)}` }).waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
