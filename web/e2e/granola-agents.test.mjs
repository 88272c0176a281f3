// Connect's "Granola for agents" end to end: Connect opens Granola's authorization in the member's
// browser (the identity stand-in plays the issuer, `VELMORIA_GRANOLA_ISSUER`; the tool-server
// stand-in's "granola" scenario the notes service, `VELMORIA_STANDIN_MCP`), its consent page
// approves and sends the browser back to the listener on 127.0.0.1, which shows its page; the card
// lists the account, the address is refused once the attempt has ended, the switches narrow what
// agents may read, and Disconnect removes it. No authorization code or state is on the page or in
// the application's log. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("Granola for agents: linked through the browser and back to the listener, narrowed, disconnected", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, driver, pageErrors, idpUrl } = await startSignedInApp(t, artefacts, { granolaNotes: true });
  const step = stepper(t, page, shots);
  const card = page.locator("#connect-granola-agents");
  const account = card.getByTestId("granola-account");
  let back = "";

  await step("opens Connect in the team workspace with no Granola account", async () => {
    await page.goto(`${origin}/connect/`);
    await card.getByRole("heading", { name: "Granola for agents" }).waitFor();
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await card.getByText("No Granola account is linked yet.").waitFor();
  });

  await step("Connect opens the issuer's authorization and the card waits", async () => {
    const from = driver.lines.length;
    await card.getByRole("button", { name: "Connect Granola" }).click();
    const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", { from });
    assert.ok(opened.open_url.startsWith(`${idpUrl}/`), opened.open_url);
    await card.getByText("Finish signing in to Granola in your browser. This page updates when you are back.").waitFor();

    // The member's browser: consent approves at once, then the issuer sends it to the listener.
    const tab = await page.context().newPage();
    const returned = tab.waitForResponse((r) => r.url().startsWith("http://127.0.0.1:") && r.url().includes("/oauth/callback"));
    await tab.goto(opened.open_url);
    const response = await returned;
    back = response.url();
    assert.equal(await response.text(), "Connected to Velmoria. You can close this tab.");
    await tab.close();
  });

  await step("the card lists the linked account once the listener has saved it", async () => {
    await account.first().waitFor();
    assert.equal(await account.count(), 1);
    await account.getByText("Connected").waitFor();
    await card.getByRole("button", { name: "Connect another Granola account" }).waitFor();
    const html = await page.content();
    for (const name of ["code", "state"]) {
      const value = new URL(back).searchParams.get(name);
      assert.ok(value && !html.includes(value), `the ${name} is nowhere on the page`);
    }
  });

  await step("the same return again finds no listener", async () => {
    const replay = await fetch(back).then(
      () => "answered",
      () => "refused",
    );
    assert.equal(replay, "refused");
  });

  await step("the switches narrow what agents may read", async () => {
    const transcripts = card.getByLabel("Meeting transcripts");
    const wasChecked = await transcripts.isChecked();
    await transcripts.click();
    // The switch shows the answered page, not the click: wait for the back end's answer.
    for (let i = 0; i < 100 && (await transcripts.isChecked()) === wasChecked; i++) await page.waitForTimeout(100);
    assert.notEqual(await transcripts.isChecked(), wasChecked);
    await page.reload();
    await card.getByRole("heading", { name: "Granola for agents" }).waitFor();
    await account.first().waitFor();
    assert.notEqual(await card.getByLabel("Meeting transcripts").isChecked(), wasChecked, "kept after a reload");
  });

  await step("disconnects the account", async () => {
    await account.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Disconnect" }).click();
    await card.getByText("No Granola account is linked yet.").waitFor();
  });

  const log = join(process.env.XDG_DATA_HOME ?? "", "com.velmoria.studio", "logs", "app.log");
  if (existsSync(log)) {
    const text = readFileSync(log, "utf8");
    for (const name of ["code", "state"]) assert.ok(!text.includes(new URL(back).searchParams.get(name)), `the ${name} is not in the log`);
  }
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
