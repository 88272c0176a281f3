// A workspace service that is slow but alive, in English then in Spanish: with every answer of the
// runtime stand-in 6 s late (`POST /__standin/delay`), Connect says its reads are taking longer than
// usual while they wait, and never that the service could not be reached: a read whose own time
// limit is shorter (the governance read's 5 s) says the service answered too slowly, with its way
// forward. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

const WORDS = {
  en: { slow: "This is taking longer than usual.", unreachable: "could not reach your workspace's service" },
  es: { slow: "Esto está tardando más de lo habitual.", unreachable: "no pudo contactar con el servicio" },
};

test("a slow but alive service says it is slow, never that it could not be reached", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const delay = (ms) =>
    fetch(`${runtimeUrl}/__standin/delay`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ ms }) });
  t.after(() => delay(0).catch(() => {}));

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: Connect with every answer 6 s late says it is slow, not unreachable`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      assert.equal((await delay(6000)).status, 200);
      await page.goto(`${origin}/connect/`);
      await page.getByText(w.slow).first().waitFor({ timeout: 15_000 });
      // Long enough for every read of the page to come back once.
      await page.waitForTimeout(20_000);
      const text = await page.locator("main").innerText();
      const details = await page.locator(".service-unreachable code").allTextContents();
      assert.ok(!text.includes(w.unreachable), `no give-up on a slow service: ${details.join(" | ")}`);
      assert.equal((await delay(0)).status, 200);
    });
  }

  assert.deepEqual(pageErrors, []);
});
