// What a new member meets on the smaller pages, in English then in Spanish: a document's size is
// written as her language writes numbers ("2.0 KB", "2,0 KB"); a tool server whose program is not
// on this computer is named on a desk's tools list as not running, not offered as a plain box to
// tick; at 800 px the menu closes when she chooses the page already open; at 1600 px Connect's
// grants table and the Advanced tab's webhook addresses stay inside their cards.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const folder = join(homedir(), "Sizes");

const WORDS = {
  en: {
    size: "2.0 KB",
    picker: "Tools this desk may use",
    notRunning: "This tool server is not running, so a run would get none of its tools. Start it again in Connect → Tool servers.",
    menu: "Menu",
    connect: "Connect",
  },
  es: {
    size: "2,0 KB",
    picker: "Herramientas que puede usar esta mesa",
    notRunning:
      "Este servidor de herramientas no está en marcha, así que una ejecución no recibiría ninguna de sus herramientas. Vuelve a iniciarlo en Conectar → Servidores de herramientas.",
    menu: "Menú",
    connect: "Conectar",
  },
};

const setLanguage = (page, language) => page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

/** A locator's box, failing the step when it is not drawn. */
async function box(locator, what) {
  const b = await locator.boundingBox();
  assert.ok(b, `${what} is not drawn`);
  return b;
}

/** Every element matched ends inside the card around it, and nothing in that card runs past it. */
async function insideCard(locator, what) {
  const count = await locator.count();
  for (let i = 0; i < count; i++) {
    const item = locator.nth(i);
    const card = item.locator("xpath=ancestor::section[contains(concat(' ', normalize-space(@class), ' '), ' card ')][1]");
    const [inner, outer] = [await box(item, what), await box(card, `${what}'s card`)];
    assert.ok(inner.x + inner.width <= outer.x + outer.width + 0.5, `${what} ends at ${Math.round(inner.x + inner.width)} px, its card at ${Math.round(outer.x + outer.width)} px`);
    const [scroll, client] = await card.evaluate((el) => [el.scrollWidth, el.clientWidth]);
    assert.ok(scroll <= client + 1, `${what}'s card holds ${scroll} px in ${client} px`);
  }
  return count;
}

test("sizes in the member's language, a stopped tool server said, the narrow menu and the wide Connect page hold", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "two.md"), `# Two\n${"x".repeat(2048 - 8)}\n`);
  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const servers = page.locator("#connect-tool-servers");

  await step("the development workspace, a folder connected and a tool server whose program is missing", async () => {
    await page.goto(`${origin}/docs/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    driver.send({ folder_choice: folder });
    await page.getByRole("button", { name: "Connect a folder" }).click();
    await page.getByText("Connected “Sizes”.").waitFor();
    // The tool servers are a part of their own on Connect, opened by their address's fragment.
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    await servers.locator("#tool-server-name").fill("ghost");
    await servers.locator("#tool-server-command").fill("no-such-program-ghost");
    await servers.getByRole("button", { name: "Add and start" }).click();
    await servers.locator("li.tool-server", { has: page.getByText("ghost", { exact: true }) }).waitFor();
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: a document's size is written as the language writes numbers`, async () => {
      await setLanguage(page, language);
      await page.goto(`${origin}/docs/`);
      const entry = page.locator(".docs-entry", { hasText: "two.md" });
      await entry.waitFor();
      assert.match(await entry.textContent(), new RegExp(w.size.replace(".", "\\.")));
      await entry.screenshot({ path: join(shots, `${language}-document-size.png`) });
    });

    await step(`${language}: a desk's tools list says the tool server is not running`, async () => {
      await page.goto(`${origin}/agents/research/`);
      const picker = page.getByRole("group", { name: w.picker });
      await picker.getByText(w.notRunning).waitFor();
      const ghost = picker.locator("li", { hasText: "ghost" }).getByRole("checkbox");
      assert.equal(await ghost.isDisabled(), true, "a stopped server is not offered to be ticked");
      await picker.screenshot({ path: join(shots, `${language}-tools-not-running.png`) });
    });

    await step(`${language}: at 800 px the menu closes when the page already open is chosen`, async () => {
      await page.setViewportSize({ width: 800, height: 900 });
      await page.goto(`${origin}/connect/`);
      const sidebar = page.locator("#shell-sidebar");
      await page.getByRole("button", { name: new RegExp(w.menu) }).click();
      await page.locator("#shell-sidebar.sidebar-open").waitFor();
      await sidebar.getByRole("link", { name: w.connect, exact: true }).click();
      await page.locator("#shell-sidebar.sidebar-open").waitFor({ state: "detached" });
      assert.equal(new URL(page.url()).pathname, "/connect/");
      await page.screenshot({ path: join(shots, `${language}-800-menu-closed.png`) });
    });

    await step(`${language}: at 1600 px the grants table and the webhook addresses stay inside their cards`, async () => {
      await page.setViewportSize({ width: 1600, height: 1000 });
      await page.goto(`${origin}/connect/#connect-claude-accounts`);
      await page.reload();
      await page.locator(".grant-matrix").first().waitFor();
      const tables = await insideCard(page.locator(".grant-matrix"), "the grants table");
      assert.ok(tables >= 1, "the grants table is shown");
      await page.locator(".grant-matrix").first().screenshot({ path: join(shots, `${language}-1600-grants.png`) });
      await page.goto(`${origin}/connect/#connect-advanced`);
      await page.reload();
      const addresses = page.locator(".webhook-secret code");
      await addresses.first().waitFor();
      assert.ok((await insideCard(addresses, "a webhook address")) >= 1);
      await page.locator(".webhook-secret").first().screenshot({ path: join(shots, `${language}-1600-webhooks.png`) });
      await page.setViewportSize({ width: 1280, height: 800 });
    });
  }

  assert.deepEqual(pageErrors, []);
});
