// Home's Try again and the commands Home and Connect drive, in English then in Spanish: with the
// runtime stand-in dropping Home's two reads (the command centre and the KPI card list), Home says
// it could not reach the service; once the service answers again, one Try again brings the page
// back with both seeded cards, the second one its feed has not reported included. An owner edits a
// card from Home (`home_kpi_config_put`) and Home shows the new label; Connect files a wish and
// lists it (`wish_submit`, `wish_list`). Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const TENANT = "velmoria-dev";
const HOME_READS = [`/home/v1/command-center/${TENANT}`, `/admin/home/kpis/${TENANT}`];

const WORDS = {
  en: { tryAgain: "Try again", noReading: "No reading yet" },
  es: { tryAgain: "Intentar de nuevo", noReading: "Aún sin lectura" },
};

test("Home's Try again re-reads every failed read, Home edits its cards and Connect files a wish", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const control = (path, method, body) =>
    fetch(`${runtimeUrl}/__standin/${path}`, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
  t.after(() => control("scripts", "DELETE").catch(() => {}));

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await page.getByTestId("kpi-churn").waitFor();
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: Try again after the service is back brings both KPI cards`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      for (const path of HOME_READS) assert.equal((await control("scripts", "POST", { method: "GET", path, action: "drop" })).status, 200);
      await page.goto(`${origin}/`);
      const retry = page.locator("main").getByRole("button", { name: w.tryAgain }).first();
      await retry.waitFor();
      assert.equal(await page.getByTestId("kpi-churn").count(), 0);
      assert.equal((await control("scripts", "DELETE")).status, 200);
      await retry.click();
      await page.getByTestId("kpi-churn").waitFor();
      const labels = await page.locator(".kpi-card .kpi-label").allInnerTexts();
      assert.deepEqual(labels.map((l) => l.trim()), ["Monthly revenue", "Churn"]);
      assert.equal((await page.getByTestId("kpi-churn").locator(".kpi-value").innerText()).trim(), w.noReading);
      assert.equal(await page.locator("main").getByRole("button", { name: w.tryAgain }).count(), 0, "nothing left failed");
    });
  }

  await step("en: an owner edits a card from Home, and Home shows it", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    await page.goto(`${origin}/`);
    await page.getByRole("button", { name: "Edit cards" }).click();
    const editor = page.getByTestId("home-kpi-editor");
    const churn = editor.getByTestId("kpi-card-1");
    await churn.getByLabel("Label").fill("Monthly churn");
    const saved = nextAnswer(page, origin, "home_kpi_config_put");
    await editor.getByRole("button", { name: "Save" }).click();
    const answer = await saved;
    assert.ok(answer.metrics.some((m) => m.id === "churn" && m.label === "Monthly churn"), JSON.stringify(answer));
    await page.getByTestId("kpi-churn").getByText("Monthly churn").waitFor();
    const stored = await bridge("home_kpi_config_get", { tenantId: TENANT });
    assert.equal(stored.metrics.find((m) => m.id === "churn")?.label, "Monthly churn");
  });

  await step("en: Connect files a wish and lists it", async () => {
    await page.goto(`${origin}/connect/`);
    const wishes = page.getByTestId("connect-wishes");
    await wishes.scrollIntoViewIfNeeded();
    await wishes.getByRole("button", { name: "File a wish" }).click();
    await wishes.getByLabel("What do you wish Velmoria could do?").fill("Bring our Jira board into the weekly brief");
    const filed = nextAnswer(page, origin, "wish_submit");
    await wishes.getByRole("button", { name: "File it" }).click();
    const { wish } = await filed;
    await wishes.getByTestId(`connect-wish-${wish.id}`).waitFor();
    assert.equal(await wishes.getByTestId(`connect-wish-${wish.id}`).locator("a").innerText(), "Bring our Jira board into the weekly brief");
  });

  assert.deepEqual(pageErrors, []);
});
