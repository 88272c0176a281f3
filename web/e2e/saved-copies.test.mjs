// "Save a copy" of this computer's activity log reaches a file, in English then in Spanish: the CSV
// copy is in the temporary home's Downloads folder under the name the page says, with the log's
// header; a second save of the same day gets "(2)" and leaves the first file as it was; with a
// file standing where the Downloads folder should be, the save says why and names no file.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const HEADER = "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash";

const WORDS = {
  en: {
    saveCsv: "Save a copy (CSV)",
    saved: /^Saved to your Downloads folder as (velmoria-activity-log-\d{4}-\d{2}-\d{2}(?: \(\d+\))?\.csv)\.$/,
    missing: "The copy was not saved: your Downloads folder is missing or is not a folder. Make the folder, then save it again.",
  },
  es: {
    saveCsv: "Guardar una copia (CSV)",
    saved: /^Se guardó en tu carpeta de Descargas como (velmoria-activity-log-\d{4}-\d{2}-\d{2}(?: \(\d+\))?\.csv)\.$/,
    missing: "La copia no se guardó: tu carpeta de Descargas no existe o no es una carpeta. Crea la carpeta y vuelve a guardarla.",
  },
};

test("a saved copy of the activity log is a file in Downloads, never over another, or a sentence why", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const downloads = join(homedir(), "Downloads");
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  t.after(() => rmSync(`${downloads}.kept`, { recursive: true, force: true }));

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    const save = async () => {
      // The sentence of this click: the one before it goes while the copy is made.
      await page.getByRole("button", { name: w.saveCsv }).click();
      await page.getByRole("status").filter({ hasText: w.saved }).waitFor();
      return (await page.getByRole("status").filter({ hasText: w.saved }).innerText()).match(w.saved)[1];
    };

    await step(`${language}: the copy is in the Downloads folder under the name the page says`, async () => {
      rmSync(downloads, { recursive: true, force: true });
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/settings/audit/`);
      const name = await save();
      assert.doesNotMatch(name, /\(\d+\)/, "the first copy of the day has the day's name");
      const text = readFileSync(join(downloads, name), "utf8");
      assert.equal(text.split("\n")[0], HEADER);
      assert.deepEqual(readdirSync(downloads), [name], "nothing else is left in the folder");
    });

    await step(`${language}: a second copy gets a name of its own and the first stays as it was`, async () => {
      const [first] = readdirSync(downloads);
      writeFileSync(join(downloads, first), "the member's own edit\n");
      await page.reload();
      const name = await save();
      assert.equal(name, first.replace(/\.csv$/, " (2).csv"));
      assert.equal(readFileSync(join(downloads, first), "utf8"), "the member's own edit\n");
      assert.equal(readFileSync(join(downloads, name), "utf8").split("\n")[0], HEADER);
      assert.deepEqual(readdirSync(downloads).sort(), [first, name].sort());
    });

    await step(`${language}: with no Downloads folder to write into, the save says why and names no file`, async () => {
      renameSync(downloads, `${downloads}.kept`);
      writeFileSync(downloads, "a file where the folder should be\n");
      try {
        await page.reload();
        await page.getByRole("button", { name: w.saveCsv }).click();
        await page.getByRole("alert").filter({ hasText: w.missing }).waitFor();
        assert.equal(await page.getByRole("status").filter({ hasText: w.saved }).count(), 0);
        assert.equal(readFileSync(downloads, "utf8"), "a file where the folder should be\n");
      } finally {
        rmSync(downloads, { force: true });
        renameSync(`${downloads}.kept`, downloads);
      }
    });
  }

  await step("no uncaught error in the page", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
