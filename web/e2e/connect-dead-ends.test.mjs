// No dead ends on Connect and Home, in English and in Spanish: with a shared sign-in app for Google
// only (seeded at the runtime stand-in), GitHub says why it cannot sign in and leaves its token,
// Notion says what is missing, and neither offers "Add another account" while Google still does; a
// tool server whose program is not on this computer names it in a sentence; Home's KPI card that
// its feed has not reported yet stands under its own name. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const PROGRAM = "no-such-program-xyz";

const WORDS = {
  en: {
    github: "GitHub sign-in is not set up for this workspace yet. Use a token instead: it connects GitHub without a sign-in page.",
    notion: /^Notion sign-in is not set up for this workspace yet, so there is nothing to connect here\. An administrator can add/,
    forWorkspace: "Connect for the workspace",
    forMe: "Connect for me",
    byToken: "Use a token instead",
    token: "GitHub fine-grained token",
    another: "Add another account",
    connectNotion: "Connect Notion",
    missing: `The program ${PROGRAM} was not found on this computer. Install it, or check the server's command in Connect → Tool servers.`,
    add: "Add and start",
    noReading: "No reading yet",
  },
  es: {
    github: "El inicio de sesión de GitHub aún no está configurado en este espacio. Usa un token: conecta GitHub sin página de inicio de sesión.",
    notion: /^El inicio de sesión de Notion aún no está configurado en este espacio, así que aquí no hay nada que conectar\. Un administrador puede/,
    forWorkspace: "Conectar para el espacio",
    forMe: "Conectar solo para mí",
    byToken: "Usar un token",
    token: "Token detallado de GitHub",
    another: "Añadir otra cuenta",
    connectNotion: "Conectar Notion",
    missing: `El programa ${PROGRAM} no está en este equipo. Instálalo o revisa el comando del servidor en Conectar → Servidores de herramientas.`,
    add: "Añadir y arrancar",
    noReading: "Aún sin lectura",
  },
};

const RAW = /No such file or directory|failed to spawn|mcp error|mcp transport|Not available yet|Aún no disponible/;

test("Connect and Home leave no dead end: unavailable sign-ins say why, a missing program is named, a waiting KPI card is named", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, runtimeUrl, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const card = (source) => page.locator(`li.connector-card[data-source="${source}"]`);
  const servers = page.locator("#connect-tool-servers");

  await step("the development workspace, with a shared sign-in app for Google only", async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const seeded = await fetch(`${runtimeUrl}/__standin/connectors/apps`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ provider: "google" }),
    });
    assert.equal(seeded.status, 200, await seeded.text());
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: services without a sign-in app say why and offer no other account`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/connect/`);
      const github = card("github");
      await github.getByText(w.github, { exact: true }).waitFor();
      assert.equal(await github.getByRole("button", { name: w.forWorkspace }).count(), 0, "no sign-in that can only fail");
      assert.equal(await github.getByRole("button", { name: w.forMe }).count(), 0);
      await github.getByRole("button", { name: w.byToken }).click();
      await github.getByLabel(w.token).waitFor();
      const notion = card("notion");
      await notion.getByText(w.notion).waitFor();
      for (const source of ["github", "notion", "hubspot", "onedrive"])
        assert.equal(await card(source).getByRole("button", { name: w.another }).count(), 0, `${source} offers no other account`);
      assert.equal(await notion.getByRole("button", { name: w.connectNotion }).count(), 0);
      // The service that can sign in keeps its ways.
      await card("google").getByRole("button", { name: w.another }).waitFor();
      assert.doesNotMatch(await page.locator("main").innerText(), RAW);
    });
  }

  await step("en: a tool server whose program is not on this computer names it", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    // Only the fragment differs from the page before: load it again for the language to take.
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    await page.reload();
    await servers.locator("#tool-server-name").fill("ghost");
    await servers.locator("#tool-server-command").fill(PROGRAM);
    await servers.getByRole("button", { name: WORDS.en.add }).click();
    const row = servers.locator("li.tool-server", { has: page.getByText("ghost", { exact: true }) });
    await row.getByText(WORDS.en.missing, { exact: true }).waitFor();
    assert.doesNotMatch(await row.innerText(), RAW, "the row reads as a sentence; the system's words stay folded");
  });

  await step("es: the same server's reason in Spanish after a reload", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es")));
    await page.reload();
    const row = servers.locator("li.tool-server", { has: page.getByText("ghost", { exact: true }) });
    await row.getByRole("button", { name: "Reintentar" }).or(row.getByRole("button", { name: "Reiniciar" })).first().click();
    await row.getByText(WORDS.es.missing, { exact: true }).waitFor();
    assert.doesNotMatch(await row.innerText(), RAW);
    await row.getByRole("button", { name: "Quitar" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Quitar" }).click();
    await row.waitFor({ state: "detached" });
  });

  for (const language of ["en", "es"]) {
    await step(`${language}: Home names the KPI card its feed has not reported yet`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/`);
      // The workspace's seeded cards: revenue with a reading, churn without one.
      await page.getByTestId("kpi-mrr").waitFor();
      const churn = page.getByTestId("kpi-churn");
      assert.equal((await churn.locator(".kpi-label").innerText()).trim(), "Churn");
      assert.equal((await churn.locator(".kpi-value").innerText()).trim(), WORDS[language].noReading);
      const labels = await page.locator(".kpi-card .kpi-label").allInnerTexts();
      assert.deepEqual(labels.map((l) => l.trim()), ["Monthly revenue", "Churn"]);
    });
  }

  await step("the page threw nothing", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    assert.deepEqual(pageErrors, []);
  });
});
