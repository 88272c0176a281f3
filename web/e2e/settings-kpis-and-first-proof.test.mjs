// KPI settings and the first-brief settings page end to end: in the development workspace, where
// the seeded member is an owner, a card bound to a feed picked by its name is saved, found at the
// runtime stand-in under the feed's key, and read back after a reload; the first-brief page shows
// the accounts strip and, with no personal workspace yet, offers its set-up rather than a switch.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { test } from "node:test";
import { signedInDesk, viewDevelopmentWorkspace } from "./desk-setup.mjs";

test("KPI settings save a picked feed and read it back; the first-brief page shows the accounts strip", async (t) => {
  const { page, origin, bridge, pageErrors, step } = await signedInDesk(t);
  const tenant = "velmoria-dev";

  await step("views the development workspace", async () => {
    await viewDevelopmentWorkspace(page, origin);
  });

  await step("adds a card for a feed picked by its name and saves it", async () => {
    await page.goto(`${origin}/settings/kpis/`);
    await page.getByRole("button", { name: "Add a card" }).click();
    const card = page.getByTestId("kpi-card-2");
    await card.getByLabel("Feed").selectOption({ label: "Deal win rate" });
    assert.equal(await card.getByLabel("Label").inputValue(), "Deal win rate");
    await card.getByLabel("Label").fill("Won deals");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText("Saved.").waitFor();
    const stored = await bridge("home_kpi_config_get", { tenantId: tenant });
    const saved = stored.metrics.find((m) => m.id === "win_rate");
    assert.deepEqual(
      { label: saved?.label, unit: saved?.unit, period: saved?.period, direction: saved?.direction },
      { label: "Won deals", unit: "percent", period: "quarterly", direction: "higher" },
    );
    assert.equal(await page.getByText("win_rate", { exact: true }).count(), 0);
  });

  await step("reads the card back after a reload", async () => {
    await page.reload();
    const card = page.getByTestId("kpi-card-2");
    await card.waitFor();
    assert.equal(await card.getByLabel("Label").inputValue(), "Won deals");
    assert.equal(await card.getByLabel("Feed").inputValue(), "win_rate");
    assert.equal(await card.getByLabel("Feed").locator("option:checked").innerText(), "Deal win rate");
    await page.getByTestId("kpi-preview-win_rate").waitFor();
  });

  await step("shows the accounts strip on the first-brief page and offers the personal set-up", async () => {
    await page.goto(`${origin}/settings/first-proof/`);
    await page.getByTestId("linked-accounts").waitFor();
    await page.getByRole("heading", { name: "Your AI accounts" }).waitFor();
    const place = page.getByTestId("first-proof-personal-only");
    await place.waitFor();
    assert.doesNotMatch(await place.innerText(), /switch to it/i);
    // The set-up leads to the private workspace's own Home, its one way in.
    await page.getByRole("button", { name: "Set up your private workspace" }).click();
    await page.waitForURL(`${origin}/`);
    await page.getByTestId("private-activation").waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
