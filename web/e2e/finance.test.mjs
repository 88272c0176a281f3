// The finance desk end to end on /agents/finance/ in the signed-in company workspace: a deal is
// written, an evidence record whose hash is computed in the page from a file the member picks, a
// stamp of the two, then two expenses added in one batch and found again, to the cent, in their
// month. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const EVIDENCE = Buffer.from("Board minutes, 3 December: the acquisition is approved.\n");

test("Finance writes a deal and hashed evidence, stamps them and keeps two expenses exact", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".finance-canvas");
  const tab = (name) => canvas.getByRole("tab", { name });
  let dealRef = "";

  await step("writes a deal with its size as decimal text", async () => {
    await page.goto(`${origin}/agents/finance/`);
    // The seeded company workspace (docs/standins.md), as the member picks it.
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await canvas.getByTestId("finance-deals").waitFor();
    await canvas.getByTestId("deal-id").fill("D-2026-01");
    await canvas.getByTestId("deal-name").fill("Acquire Northwind");
    await canvas.getByTestId("deal-lead").fill("Ana Ruiz");
    await canvas.getByTestId("deal-counterparty").fill("CP-9");
    await canvas.getByTestId("deal-size").fill("1250000.10");
    await canvas.getByRole("button", { name: "Save" }).click();
    const saved = await canvas.getByTestId("finance-saved").innerText();
    dealRef = saved.match(/Saved as ([0-9a-f]{8})\./)?.[1] ?? "";
    assert.ok(dealRef, saved);
    await canvas.getByTestId("finance-deal-list").getByText("USD 1250000.10").waitFor();
  });

  await step("writes evidence hashed in the page from a picked file", async () => {
    await tab("Evidence").click();
    await canvas.getByTestId("evidence-id").fill("E-2026-01");
    await canvas.getByTestId("evidence-captured").fill("2026-12-03");
    await canvas.getByTestId("evidence-owner").fill("Ana Ruiz");
    await canvas.getByTestId("evidence-linked").fill("D-2026-01");
    await canvas.getByTestId("evidence-location").fill("vault://board/minutes.txt");
    await canvas.getByTestId("evidence-retention").fill("2033-12-31");
    await canvas.getByTestId("evidence-file").setInputFiles({ name: "minutes.txt", mimeType: "text/plain", buffer: EVIDENCE });
    const digest = createHash("sha256").update(EVIDENCE).digest("hex");
    await page.waitForFunction((d) => document.querySelector('[data-testid="evidence-hash"]')?.value === d, digest);
    await canvas.getByRole("button", { name: "Save" }).click();
    await canvas.getByTestId("finance-saved").waitFor();
    await canvas.getByText(digest).waitFor();
  });

  await step("stamps the saved deal with the saved evidence", async () => {
    await tab("Stamp").click();
    await canvas.getByTestId("stamp-decision").selectOption(dealRef);
    await canvas.locator('[data-testid^="stamp-evidence-"]').first().check();
    await canvas.getByTestId("stamp-controls").fill("C-7");
    await canvas.getByRole("button", { name: "Create the stamp" }).click();
    const hash = await canvas.getByTestId("finance-stamp-hash").innerText();
    assert.match(hash, /^[0-9a-f]{64}$/);
    await canvas.getByTestId("finance-stamp-result").getByText("E-2026-01").waitFor();
  });

  await step("adds two expenses and finds them in their month, to the cent", async () => {
    await tab("Spend").click();
    const rows = [
      ["x-1", "2026-12-03", "Acme", "12.30"],
      ["x-2", "2026-12-15", "Globex", "0.05"],
    ];
    await canvas.getByTestId("expense-0-id").waitFor();
    await canvas.getByTestId("expense-add").click();
    for (const [i, [id, date, vendor, amount]] of rows.entries()) {
      await canvas.getByTestId(`expense-${i}-id`).fill(id);
      await canvas.getByTestId(`expense-${i}-date`).fill(date);
      await canvas.getByTestId(`expense-${i}-vendor`).fill(vendor);
      await canvas.getByTestId(`expense-${i}-amount`).fill(amount);
    }
    await canvas.getByRole("button", { name: "Send the expenses" }).click();
    await canvas.getByTestId("expense-counts").getByText("2 accepted, 0 already there.").waitFor();
    await canvas.getByTestId("spend-month").fill("2026-12");
    await canvas.getByTestId("spend-show").click();
    const table = canvas.getByTestId("spend-rows");
    await table.getByText("Globex").waitFor();
    assert.deepEqual(await table.locator("td.amount").allInnerTexts(), ["0.05 EUR", "12.30 EUR"]);
  });

  assert.deepEqual(pageErrors, []);
});
