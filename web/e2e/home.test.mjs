// Home end to end: after signing in through the identity stand-in, the development workspace's
// command centre from the runtime stand-in: an approval confirmed as a to-do leaves the list and
// shows in the activity, the activity is marked seen, and a KPI card added in Settings shows its
// tile on Home once the stand-in's feed reports it. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("Home confirms an approval, marks activity seen and shows a KPI card added in Settings", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const tenant = "velmoria-dev";

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    assert.equal((await bridge("tenant_list")).find((r) => r.is_active)?.tenant_id, tenant);
  });

  await step("confirms an approval into a to-do", async () => {
    const row = page.locator("li", { hasText: "Send the pricing sheet to Acme" }).first();
    await row.getByRole("button", { name: "File as to-do" }).click();
    await page.getByText("Confirmed: Send the pricing sheet to Acme").waitFor();
    assert.equal(await page.getByRole("button", { name: "File as to-do" }).count(), 0);
  });

  await step("marks the activity seen", async () => {
    await page.getByTestId("activity-unseen").waitFor();
    await page.getByRole("button", { name: "Mark seen" }).click();
    await page.getByTestId("activity-unseen").waitFor({ state: "detached" });
  });

  await step("adds a KPI card in Settings and sees its tile on Home", async () => {
    await page.goto(`${origin}/settings/kpis/`);
    await page.getByRole("button", { name: "Add a card" }).click();
    const card = page.getByTestId("kpi-card-2");
    await card.getByLabel("Feed").selectOption({ label: "Open pipeline value" });
    await card.getByLabel("Label").fill("Pipeline");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText("Saved.").waitFor();
    // The workspace's KPI feed reports the new metric.
    const fed = await fetch(`${runtimeUrl}/__standin/home`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ tenant_id: tenant, set: { readings: { pipeline_value: { value: "128", status: "on_track" } } } }),
    });
    assert.equal(fed.status, 200);
    await page.goto(`${origin}/`);
    await page.getByTestId("kpi-pipeline_value").waitFor();
    assert.match(await page.getByTestId("kpi-pipeline_value").innerText(), /128/);
  });

  assert.deepEqual(pageErrors, []);
});
