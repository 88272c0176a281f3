// A typed date reads as the member's language writes it, in English then in Spanish, on the finance
// desk's deal form: a field holding 10 March 2026 is clicked and "01152027" typed with real keys
// (day first in Spanish); the field shows the day back and the deal is written with 2027-01-15. A
// day that is not on the calendar is refused where the member sees it and no deal is written.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

const WORDS = {
  en: {
    target: "Target close date",
    save: "Save",
    held: ["03102026", "03/10/2026", "March 10, 2026"],
    typed: ["01152027", "01/15/2027", "January 15, 2027"],
    wrong: "02302027",
    refused: "That is not a date on the calendar. Type it as MM/DD/YYYY, for example with the numbers only.",
  },
  es: {
    target: "Fecha de cierre prevista",
    save: "Guardar",
    held: ["10032026", "10/03/2026", "10 de marzo de 2026"],
    typed: ["15012027", "15/01/2027", "15 de enero de 2027"],
    wrong: "30022027",
    refused: "Esa no es una fecha del calendario. Escríbela como DD/MM/AAAA, por ejemplo solo con los números.",
  },
};

/** The record of the next deal the page writes, as it goes to the bridge. */
function nextDealWrite(page, origin) {
  return page
    .waitForRequest((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.postData() ?? "{}").cmd === "finance_deal_write")
    .then((r) => JSON.parse(r.postData()).args.record);
}

test("a typed date reads in the member's language and a day not on the calendar is refused", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".finance-canvas");

  await step("opens the finance desk in the development workspace", async () => {
    await page.goto(`${origin}/agents/finance/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await canvas.getByTestId("finance-deals").waitFor();
  });

  for (const [i, language] of ["en", "es"].entries()) {
    const w = WORDS[language];
    const field = () => canvas.getByRole("textbox", { name: w.target, exact: true });
    const fillDeal = async () => {
      await canvas.getByTestId("deal-id").fill(`D-2027-0${i + 1}`);
      await canvas.getByTestId("deal-name").fill("Acquire Northwind");
      await canvas.getByTestId("deal-lead").fill("Ana Ruiz");
      await canvas.getByTestId("deal-counterparty").fill("CP-9");
      await canvas.getByTestId("deal-size").fill("1250000.10");
    };

    await step(`${language}: typed over a day it holds, the field reads the new day in the language's order`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.reload();
      await field().waitFor();
      await fillDeal();
      const [heldKeys, heldShown, heldWords] = w.held;
      await field().click();
      await page.keyboard.type(heldKeys);
      await page.keyboard.press("Tab");
      assert.equal(await field().inputValue(), heldShown);
      await canvas.getByText(heldWords).waitFor();
      // A real click into the field holding 10 March, then the digits alone.
      const [keys, shown, words] = w.typed;
      await field().click();
      await page.keyboard.type(keys);
      await page.keyboard.press("Tab");
      assert.equal(await field().inputValue(), shown);
      await canvas.getByText(words).waitFor();
      const written = nextDealWrite(page, origin);
      await canvas.getByRole("button", { name: w.save, exact: true }).click();
      const record = await written;
      assert.equal(record.target_close_date, "2027-01-15");
      assert.equal(record.actual_close_date, null);
      await canvas.getByTestId("finance-saved").waitFor();
    });

    await step(`${language}: a day that is not on the calendar is refused where the member sees it`, async () => {
      await page.reload();
      await field().waitFor();
      await fillDeal();
      await field().click();
      await page.keyboard.type(w.wrong);
      await page.keyboard.press("Tab");
      await canvas.getByRole("alert").filter({ hasText: w.refused }).waitFor();
      assert.equal(await field().getAttribute("aria-invalid"), "true");
      // Kept as typed, never turned into another day.
      assert.equal(await field().inputValue(), w.wrong);
      let wrote = false;
      const watch = (r) => {
        if (r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.postData() ?? "{}").cmd === "finance_deal_write") wrote = true;
      };
      page.on("request", watch);
      await canvas.getByRole("button", { name: w.save, exact: true }).click();
      await page.waitForTimeout(1000);
      page.off("request", watch);
      assert.equal(wrote, false, "no deal is written with a day that is not one");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-invalid")), "true", "the refused field has the focus");
    });
  }

  await step("no uncaught error in the page", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
