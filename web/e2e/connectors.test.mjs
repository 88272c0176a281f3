// Connect's Google card end to end: tick Gmail and Drive, follow the link the application opens
// through the identity stand-in's consent page (it approves at once) to the runtime stand-in's
// return, hand the redirect to the driver as a deep link, and find the account under both
// products. The same link handed again changes nothing. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, STEP_TIMEOUT_MS, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const HANDBACK = /^velmoria-studio(-dev)?:\/\/callback\?google_claim=/;
const LINEAR_KEY = "lin_api_standin_velmoria_0000000000000000"; // the identity stand-in's seeded key

/** Resolves once `path` holds `text`, looking again whenever the file grows; fails after the step timeout. */
async function fileMentions(path, text) {
  const { watch } = await import("node:fs");
  const holds = () => {
    try {
      return readFileSync(path, "utf8").includes(text);
    } catch {
      return false;
    }
  };
  if (holds()) return;
  await new Promise((resolve, reject) => {
    const watcher = watch(path, () => {
      if (!holds()) return;
      clearTimeout(timer);
      watcher.close();
      resolve();
    });
    const timer = setTimeout(() => {
      watcher.close();
      reject(new Error(`${path} never mentioned ${JSON.stringify(text)}`));
    }, STEP_TIMEOUT_MS);
  });
}

test("Google for Gmail and Drive through consent and hand-back, once; Linear checked, saved and synced", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });

  const { page, origin, driver, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  // The runtime has a shared Google OAuth app, as an operator would have set it up.
  const seeded = await fetch(`${runtimeUrl}/__standin/connectors/apps`, { method: "POST", body: JSON.stringify({ provider: "google" }) });
  assert.equal(seeded.status, 200, await seeded.text());
  const step = stepper(t, page, shots);
  const google = page.locator('.connector-card[data-source="google"]');
  let tenantId = null;
  let handback = null;
  const listed = async (source) => (await bridge("connector_accounts_list", { tenantId, source })).accounts.map((a) => a.account_email);

  await step("asks for Gmail and Drive in one consent and opens it", async () => {
    await page.goto(`${origin}/connect/`);
    await google.getByRole("heading", { name: "Google" }).waitFor();
    await google.getByLabel("Drive").check();
    await google.getByLabel("Gmail").check();
    const from = driver.lines.length;
    const asked = page.waitForRequest((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.postData() ?? "{}").cmd === "connector_google_oauth_begin");
    await google.getByRole("button", { name: "Connect Google" }).click();
    const args = JSON.parse((await asked).postData()).args;
    assert.deepEqual(args.sources, ["gmail", "drive"], "the products in the back end's order");
    tenantId = args.tenantId;
    const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", { from });
    await google.getByText("Finish in your browser. This screen updates on its own when you are done.").waitFor();

    // The member's browser: the identity stand-in's consent page approves and the runtime's return
    // ends on the application's own link.
    const tab = await page.context().newPage();
    const redirected = tab.waitForResponse((r) => HANDBACK.test(r.headers().location ?? ""), { timeout: STEP_TIMEOUT_MS });
    const navigation = tab.goto(opened.open_url).catch(() => {}); // the last hop leaves the browser
    handback = (await redirected).headers().location;
    await navigation;
    await tab.close();
  });

  await step("the hand-back connects the account, shown under Gmail and Drive", async () => {
    const from = driver.lines.length;
    driver.send({ deep_link: handback });
    const event = await driver.waitForJson("the Google hand-back", (m) => m?.event === "connect:google-claim", { from });
    assert.equal(event.payload?.ok, true, JSON.stringify(event));
    await page.getByText("Google is connected. The accounts below are up to date.").waitFor();
    for (const source of ["gmail", "drive"]) {
      const accounts = google.locator(`.connector-accounts[data-source="${source}"] li.connector-account`);
      await accounts.first().waitFor();
      assert.equal(await accounts.count(), 1, `one ${source} account`);
    }
    assert.equal(await google.locator('.connector-accounts[data-source="calendar"] li.connector-account').count(), 0, "Calendar was not ticked");
    assert.equal((await listed("gmail")).length, 1);
    assert.equal((await listed("drive")).length, 1);
  });

  await step("the same link again is ignored", async () => {
    const from = driver.lines.length;
    driver.send({ deep_link: handback });
    await fileMentions(join(artefacts, "headless.log"), "[deep-link] repeated Google sign-in claim ignored");
    assert.deepEqual(driver.lines.slice(from).filter((l) => l.includes("connect:google-claim")), []);
    assert.equal((await listed("gmail")).length, 1);
    assert.equal((await listed("drive")).length, 1);
  });

  await step("Linear: a pasted key is checked, previewed, saved and synced, and never shown again", async () => {
    const linear = page.locator("#connect-linear");
    await linear.getByText("No Linear key is saved.").waitFor();
    await linear.getByLabel("Linear API key").fill(`  ${LINEAR_KEY} `);
    await linear.getByLabel("Team keys").fill("ENG");
    await linear.getByRole("button", { name: "Check key" }).click();
    await linear.getByText("This key belongs to the Linear workspace Velmoria Development (velmoria-dev).").waitFor();
    await linear.getByText("Operations").waitFor();
    await linear.getByRole("button", { name: "Save and sync" }).click();
    await linear.getByText("Synced: 12 issues.").waitFor();
    await linear.getByText(/^Key saved \(/).waitFor();
    await linear.getByText(/^12 issues, synced /).waitFor();
    assert.equal(await linear.getByLabel("Linear API key").inputValue(), "");
    assert.ok(!(await page.content()).includes(LINEAR_KEY), "the page holds no copy of the key");
    const status = await bridge("linear_source_status", { tenantId });
    assert.deepEqual(status.config, { enabled: true, team_keys: ["ENG"], max_issues: 200 });
    assert.ok(!JSON.stringify(status).includes(LINEAR_KEY));
    assert.deepEqual(pageErrors, []);
  });
});
