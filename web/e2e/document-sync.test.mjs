// Connect's document sync end to end: after sign-in and a Drive account seeded at the runtime
// stand-in, "Sync now" on the Google card's Drive queues an
// authoritative run at the runtime stand-in, whose counters rise at each poll, and the card follows
// the run every two seconds until it succeeds. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("a Drive sync started on Connect shows its progress until the run ends", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const drive = page.locator('.connector-card[data-source="google"] [data-sync-source="drive"]');
  const polled = [];
  page.on("request", (r) => {
    if (r.url() !== `${origin}/__velmoria/invoke`) return;
    const call = JSON.parse(r.postData() ?? "{}");
    if (call.cmd === "connector_document_sync_authoritative_status") polled.push(call.args.runId);
  });

  await step("starts the Drive sync", async () => {
    // Only a source with a linked account offers its sync.
    const seeded = await fetch(`${runtimeUrl}/__standin/connectors/accounts`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ tenant_id: "velmoria-dev", source: "drive", count: 1 }),
    });
    assert.equal(seeded.status, 200);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    // The switch is in force once the top bar names the workspace; Connect then reads its sources.
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await page.getByRole("navigation").getByRole("link", { name: "Connect", exact: true }).click();
    await drive.getByRole("button", { name: "Sync now" }).click();
    // The first poll comes two seconds after the run is queued, with its counters a quarter in.
    await drive.getByText("30 fetched, 22 kept, 45 chunks indexed.").waitFor();
  });

  await step("follows the run to its end", async () => {
    await drive.getByRole("status").filter({ hasText: "Sync finished." }).waitFor();
    await drive.getByText("120 fetched, 90 kept, 180 chunks indexed.").waitFor();
    await drive.getByText("drive account 1: finished").waitFor();
    assert.ok(polled.length >= 5, `the run was polled until it ended (${polled.length} polls)`);
    assert.equal(new Set(polled).size, 1, "one run id, the one the runtime queued");
    assert.match(polled[0], /^[0-9a-f]{32}$/);
  });

  assert.deepEqual(pageErrors, []);
});
