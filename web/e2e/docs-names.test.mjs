// Documents' names as their scripts write them, in English then in Spanish: a folder of the
// temporary home holding a family emoji's name, a Persian name with its zero-width non-joiner, a
// Hindi conjunct with its joiner and a Hebrew name with its right-to-left mark is connected through
// the chooser; the list and the preview show each name as it is on disk, while a name whose
// right-to-left override would reorder what is read shows the override as its escape.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const folder = join(homedir(), "Names");

// Each file's name on disk and as the page shows it.
const NAMES = [
  ["Family \u{1F468}\u200D\u{1F469}\u200D\u{1F467} photos.md", "Family \u{1F468}\u200D\u{1F469}\u200D\u{1F467} photos.md"],
  ["\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.md", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.md"],
  ["\u0915\u094D\u200D\u0937\u0947\u0924\u094D\u0930.md", "\u0915\u094D\u200D\u0937\u0947\u0924\u094D\u0930.md"],
  ["\u05D3\u05D5\u05D7\u200F (2024).md", "\u05D3\u05D5\u05D7\u200F (2024).md"],
  ["invoice\u202Edm.exe.md", "invoice\\u202Edm.exe.md"],
];

const WORDS = {
  en: { connect: "Connect a folder", connected: "Connected “Names”." },
  es: { connect: "Conectar una carpeta" },
};

test("Docs shows names with the joiners and marks their scripts need, and escapes an override", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  mkdirSync(folder, { recursive: true });
  NAMES.forEach(([name], i) => writeFileSync(join(folder, name), `# Document ${i + 1}\n`));
  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const list = page.locator(".docs-catalog");
  const preview = page.locator(".docs-preview");
  const shown = NAMES.map(([, name]) => name);

  await step("en: connects the folder and lists every name as it is", async () => {
    await page.goto(`${origin}/docs/`);
    driver.send({ folder_choice: folder });
    await page.locator(".docs-folders-card").getByRole("button", { name: WORDS.en.connect }).click();
    await page.getByText(WORDS.en.connected).waitFor();
    await list.getByText(`${NAMES.length} of ${NAMES.length}`).waitFor();
    const names = await list.locator(".docs-entry strong").allInnerTexts();
    assert.deepEqual([...names].sort(), [...shown].sort());
  });

  for (const language of ["en", "es"]) {
    await step(`${language}: previews the family's document under its whole name`, async () => {
      if (language === "es") {
        await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es")));
        await page.reload();
        await page.locator(".docs-folders-card").getByRole("button", { name: WORDS.es.connect }).waitFor();
        // The list is read again after the reload; its last name shows once all are in.
        await list.locator(".docs-entry strong").nth(NAMES.length - 1).waitFor();
      }
      const names = await list.locator(".docs-entry strong").allInnerTexts();
      assert.deepEqual([...names].sort(), [...shown].sort());
      await list.locator(".docs-entry-button", { hasText: "Family" }).click();
      await preview.getByRole("heading", { name: shown[0], level: 2 }).waitFor();
      assert.equal(await preview.getByRole("heading", { level: 2 }).first().innerText(), shown[0]);
    });
  }
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
