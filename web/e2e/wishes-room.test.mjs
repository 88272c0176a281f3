// Wishes and the team room end to end: after signing in through the identity stand-in, the
// development workspace's wishes page opened with ?compose=1 files a wish, and the same text filed
// again joins it (one row, demand 2). In the room a post shows, a second member's message and
// heartbeat, sent by the test under a bearer of their own, appear without a reload, and a decision
// saved to the brain is "already saved" when retried. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// Presence is read every 30 s while the page is visible; a little over that for a busy machine.
const PRESENCE_WAIT_MS = 45_000;

test("Wishes file twice into one row, and the room shows posts, a teammate and a saved decision", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const tenant = "velmoria-dev";
  const wishText = "Sync my calendar both ways";

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    assert.equal((await bridge("tenant_list")).find((r) => r.is_active)?.tenant_id, tenant);
  });

  const rows = () => page.getByTestId("wish-list").locator("li", { hasText: wishText });

  await step("files a wish from the composer that ?compose=1 opens", async () => {
    await page.goto(`${origin}/wishes/?compose=1`);
    await page.getByTestId("wish-text").fill(wishText);
    await page.getByRole("button", { name: "File it" }).click();
    await page.getByTestId("wish-notice").filter({ hasText: "Your wish was filed." }).waitFor();
    await rows().first().waitFor();
    assert.equal(await rows().count(), 1);
    assert.equal(await rows().first().getByTestId("wish-demand").innerText(), "1 person wants this");
  });

  await step("files the same wish again and it is joined: one row, demand 2", async () => {
    await page.getByTestId("wish-text").fill(wishText);
    await page.getByRole("button", { name: "File it" }).click();
    await page.getByTestId("wish-notice").filter({ hasText: "your wish was joined to it" }).waitFor();
    await rows().first().getByTestId("wish-demand").filter({ hasText: "2 people want this" }).waitFor();
    assert.equal(await rows().count(), 1);
  });

  const messages = page.getByTestId("room-messages");

  await step("posts in the room", async () => {
    await page.goto(`${origin}/watercooler/`);
    await page.getByTestId("room-text").fill("Morning, all");
    await page.getByRole("button", { name: "Post", exact: true }).click();
    await messages.locator("li", { hasText: "Morning, all" }).waitFor();
  });

  await step("a second member's message and heartbeat appear without a reload", async () => {
    const minted = await fetch(`${runtimeUrl}/__standin/bearers`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ tenant_id: tenant, user_id: "user_bea" }),
    });
    assert.equal(minted.status, 200);
    const { token } = await minted.json();
    const asBea = (path, body) =>
      fetch(`${runtimeUrl}${path}`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify(body),
      });
    assert.equal((await asBea("/room/messages", { tenant_id: tenant, body: "Hello from Bea" })).status, 200);
    assert.equal((await asBea("/room/presence/heartbeat", { tenant_id: tenant })).status, 200);
    const before = page.url();
    await messages.locator("li", { hasText: "Hello from Bea" }).waitFor();
    // Bea is not on the workspace's roster, so the room names her as a teammate, never by her id.
    await page.getByTestId("room-presence").locator("li", { hasText: "A teammate" }).waitFor({ timeout: PRESENCE_WAIT_MS });
    assert.equal(await page.getByText("user_bea").count(), 0);
    assert.equal(page.url(), before);
  });

  await step("saves a decision to the brain, and a retry is already saved", async () => {
    await page.getByTestId("room-decision").fill("Ship the calendar sync on Friday");
    const save = page.getByRole("button", { name: "Save decision to the brain" });
    await save.click();
    await page.getByTestId("room-decision-outcome").filter({ hasText: /^Saved to the brain\.$/ }).waitFor();
    await save.click();
    await page.getByTestId("room-decision-outcome").filter({ hasText: /^Already saved\.$/ }).waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
