// The personal onboarding's first brief as a new member reads it: Private → a personal e-mail; the
// welcome step says on each source this install cannot sign in to why it is not picked (in English,
// then in Spanish after a reload); Continue without connecting → Not now → "Build it on this
// computer" on the programs stand-in's `claude` (VELMORIA_STANDIN_CLI), the runtime stand-in then
// answering the brief ready with observations and no written body: the wizard's "Tu primer informe"
// shows the observation without its source marker; Home and the first-brief settings show it the
// same way in both languages; "Abrir tu cerebro" on the exit card opens the private workspace's own
// Home with that brief, and Master's and Settings' lists call it "Privado" / "Private". Started by
// run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { SCENARIO, SHOWN, seedFillingBrief, signInWithPersonalEmail } from "./first-brief-setup.mjs";
import { privateWorkspaceShown, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const PERSONAL_EMAIL = "ana.brief@home.example";
const WORDS = {
  en: { welcome: "Pick what to bring in", notSetUp: "Its sign-in is not set up on this install yet.", firstBrief: "Your first brief", reveal: "Show my first brief" },
  es: { welcome: "Elige qué traer", notSetUp: "Su inicio de sesión aún no está configurado en esta instalación.", firstBrief: "Tu primer informe", reveal: "Ver mi primer informe" },
};
const SOURCES = ["Gmail", "Google Calendar", "Notion", "Google Drive"];
const setLanguage = (page, language) => page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

test("The onboarding's first brief built on this computer reads from its observations, with no source marker anywhere", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(homedir(), ".velmoria-standin-cli", "scenario.json"), JSON.stringify(SCENARIO));
  const { page, origin, driver, bridge, pageErrors, idpUrl, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let brain = null;

  const welcomeSays = async (language) => {
    const w = WORDS[language];
    await page.getByRole("heading", { name: w.welcome }).waitFor();
    // Once the install's sign-ins have been checked.
    await page.getByTestId("source-not-set-up").first().waitFor();
    for (const name of SOURCES) {
      const card = page.getByRole("button", { name: new RegExp(`^${name}`) });
      assert.equal(await card.isDisabled(), true, name);
      assert.equal(await card.getAttribute("aria-pressed"), "false", `${name} is not shown picked`);
      assert.match(await card.textContent(), new RegExp(w.notSetUp), name);
    }
  };

  /** The personal e-mail way in, from the onboarding's first card to the welcome step. */
  const personalEmail = (field, button) => signInWithPersonalEmail({ page, driver, idpUrl }, PERSONAL_EMAIL, field, button);

  await step("en: a personal e-mail brings the welcome step, which says why its sources are not picked", async () => {
    await page.locator("#scope-select").selectOption({ label: "Private" });
    await page.getByTestId("private-activation").getByRole("link", { name: "Set it up with a personal email instead" }).click();
    await personalEmail("Personal email", "Continue with personal email");
    await welcomeSays("en");
    brain = (await bridge("tenant_list")).find((r) => r.personal_access_mode === "account");
    assert.ok(brain, "the personal workspace");
    await seedFillingBrief(runtimeUrl, brain.tenant_id);
  });

  await step("es: the welcome step says it in Spanish after a reload", async () => {
    await setLanguage(page, "es");
    await page.reload();
    // The onboarding starts over; the same e-mail signs in to the workspace it made.
    await personalEmail("Correo personal", "Continuar con el correo personal");
    await welcomeSays("es");
  });

  await step("es: on without connecting, the brief built on this computer shows its observation", async () => {
    await page.getByRole("button", { name: "Continuar", exact: true }).click();
    // The connect step names the services the welcome step named, Zoom too, each with why.
    await page.locator(".connect-card").first().waitFor();
    assert.deepEqual(await page.locator(".connect-card > strong").allTextContents(), ["Google", "Notion", "Zoom"]);
    await page.getByRole("button", { name: "Continuar sin conectar" }).click();
    await page.getByRole("button", { name: "Continuar", exact: true }).click();
    const card = page.locator("section.card", { has: page.getByRole("heading", { name: WORDS.es.firstBrief }) });
    const build = page.getByRole("button", { name: "Prepararlo en este equipo" });
    // A step that asks about the member's models first is declined.
    const notNow = page.getByRole("button", { name: "Ahora no" });
    await Promise.race([build.waitFor({ timeout: 60_000 }), notNow.first().waitFor({ timeout: 60_000 })]);
    if (await notNow.count()) await notNow.first().click();
    await build.click();
    await card.getByTestId("observation").getByText(SHOWN).waitFor({ timeout: 120_000 });
    const text = await card.textContent();
    assert.doesNotMatch(text, /\[k1\]/);
    assert.doesNotMatch(text, /Tu primer resumen/);
    await card.screenshot({ path: join(shots, "es-wizard-first-brief.png") });
  });

  await step("es: Abrir tu cerebro opens the private workspace's own Home, where its brief is, and every list calls it Privado", async () => {
    await page.getByRole("button", { name: "Continuar", exact: true }).click();
    await page.getByRole("button", { name: "Abrir tu cerebro" }).click();
    // Its own Home, not the list of every workspace.
    await page.getByTestId("first-proof").getByTestId("observation").getByText(SHOWN).waitFor({ timeout: 60_000 });
    assert.equal(await page.getByTestId("master-home").count(), 0);
    assert.equal(await page.locator("#scope-select").inputValue(), brain.tenant_id);
    // Named as the choice the member made, in the menu and the top bar.
    await page.locator(".topbar-slot", { hasText: /^Privado$/ }).waitFor();
    await page.screenshot({ path: join(shots, "es-open-your-brain.png") });
    await page.locator("#scope-select").selectOption({ label: "Maestro" });
    const row = page.getByTestId(`workspace-${brain.tenant_id}`);
    await row.waitFor();
    assert.equal(await row.locator(".badge").textContent(), "Privado");
    await row.screenshot({ path: join(shots, "es-master-private-row.png") });
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: Home and the first-brief settings show it without the marker`, async () => {
      await setLanguage(page, language);
      await page.goto(`${origin}/settings/first-proof/`);
      await page.locator("#scope-select").selectOption(brain.tenant_id);
      await page.locator(".topbar-slot", { hasText: new RegExp(`^${privateWorkspaceShown(brain, language)}$`) }).waitFor();
      const settings = page.getByTestId("first-proof");
      const reveal = settings.getByRole("button", { name: w.reveal });
      await Promise.race([reveal.waitFor(), settings.getByTestId("observation").first().waitFor()]);
      if (await reveal.count()) await reveal.click();
      await settings.getByTestId("observation").getByText(SHOWN).waitFor();
      assert.doesNotMatch(await page.locator("main").textContent(), /\[k1\]/);
      await settings.screenshot({ path: join(shots, `${language}-settings-first-brief.png`) });
      await page.locator('a[href="/"]').first().click();
      const home = page.getByTestId("first-proof");
      await home.getByTestId("observation").getByText(SHOWN).waitFor();
      assert.doesNotMatch(await page.locator("main").textContent(), /\[k1\]/);
      await home.screenshot({ path: join(shots, `${language}-home-first-brief.png`) });
      // Settings' list of workspaces names its kind as every other list does.
      await page.goto(`${origin}/settings/`);
      await page.locator("li.list-row > span > span.muted", { hasText: language === "en" ? /^Private$/ : /^Privado$/ }).first().waitFor({ state: "attached" });
      assert.equal(await page.locator("li.list-row > span > span.muted", { hasText: /^Personal$/ }).count(), 0);
    });
  }

  assert.deepEqual(pageErrors, []);
});
