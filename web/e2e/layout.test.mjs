// Layouts at the window's usual size (1280 × 800): the KPI editor's fields have room and its
// Remove button is whole; the all-workspaces Home puts every "Open …" at the same place; Master
// offers "Save board" only once the board changed, at its head; Documents' search keeps its button
// beside the field, with a placeholder; internal words wait behind "Advanced".
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const papers = join(homedir(), "Papers");

/** A locator's box, failing the step when it is not drawn. */
async function box(locator, what) {
  const b = await locator.boundingBox();
  assert.ok(b, `${what} is not drawn`);
  return b;
}

test("the KPI editor, Home's workspace rows, Master's board and Documents' search hold their layout at 1280 px", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  mkdirSync(papers, { recursive: true });
  writeFileSync(join(papers, "budget.md"), "# Budget\n");
  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);

  await step("the all-workspaces Home puts every workspace's way in at the same place", async () => {
    await page.goto(`${origin}/`);
    if ((await page.locator("#scope-select").inputValue()) !== "master") await page.locator("#scope-select").selectOption({ label: "Master" });
    const list = page.getByTestId("master-home");
    await list.getByRole("button", { name: "Open Velmoria Development" }).waitFor();
    const buttons = list.getByRole("button", { name: /^Open / });
    const count = await buttons.count();
    assert.ok(count >= 2, `${count} workspace rows`);
    const edges = [];
    for (let i = 0; i < count; i++) {
      const b = await box(buttons.nth(i), `row ${i}'s button`);
      edges.push(Math.round(b.x + b.width));
    }
    assert.ok(Math.max(...edges) - Math.min(...edges) <= 1, `the buttons end at ${edges.join(", ")} px`);
  });

  await step("the KPI editor gives each field room and shows Remove whole", async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await page.goto(`${origin}/settings/kpis/`);
    const card = page.getByTestId("kpi-card-0");
    await card.waitFor();
    for (const field of ["feed", "label", "unit", "period", "target", "direction"]) {
      const control = await box(card.locator(`#kpi-${field}-0`), field);
      assert.ok(control.width >= 160, `${field} is ${Math.round(control.width)} px wide`);
    }
    const remove = card.getByRole("button", { name: "Remove" });
    const removeBox = await box(remove, "Remove");
    const cardBox = await box(card, "the card");
    assert.ok(removeBox.x >= cardBox.x && removeBox.x + removeBox.width <= cardBox.x + cardBox.width + 0.5, "Remove lies inside its card");
    const clipped = await remove.evaluate((b) => b.scrollWidth > b.clientWidth + 1);
    assert.equal(clipped, false, "Remove's text is cut");
    await page.screenshot({ path: join(shots, "kpi-editor.png") });
  });

  await step("Master offers Save board only once the board changed, at the board's head", async () => {
    await page.goto(`${origin}/master/`);
    const widget = page.getByTestId("widget-top-three");
    await widget.waitFor();
    assert.equal(await page.getByRole("button", { name: "Save board" }).count(), 0, "Save is offered before any change");
    await widget.getByRole("button", { name: "Hide" }).click();
    const save = page.getByRole("button", { name: "Save board" });
    await save.click();
    await page.getByText("Board saved.").waitFor();
    assert.equal(await save.count(), 0, "Save is still offered for the board just saved");
    // Shown again, the card comes after the board's actions, which offer Save once more.
    await page.getByRole("button", { name: "Show Top three" }).click();
    await widget.waitFor();
    const actionsBox = await box(page.locator(".board-actions"), "the board's actions");
    assert.ok(actionsBox.y + actionsBox.height <= (await box(widget, "the card")).y, "the board's actions come after its card");
    await save.click();
    await page.getByText("Board saved.").waitFor();
  });

  await step("Documents' search keeps its button beside the field, which says what to type", async () => {
    await page.goto(`${origin}/docs/`);
    const folders = page.locator(".docs-folders-card");
    driver.send({ folder_choice: papers });
    await folders.getByRole("button", { name: "Connect a folder" }).click();
    await folders.getByText("Connected “Papers”.").waitFor();
    const search = page.getByRole("search");
    const field = search.getByRole("searchbox", { name: "Search documents" });
    await field.waitFor();
    assert.ok((await field.getAttribute("placeholder"))?.length, "the field has no placeholder");
    const fieldBox = await box(field, "the field");
    const buttonBox = await box(search.getByRole("button", { name: "Search" }), "the button");
    assert.ok(buttonBox.y < fieldBox.y + fieldBox.height && buttonBox.x > fieldBox.x + fieldBox.width - 1, "the button is not beside the field");
  });

  await step("the activity log says in plain words what it hides, the policy's number behind Advanced", async () => {
    await page.goto(`${origin}/settings/audit/`);
    await page.getByText("Personal details in recorded rows are hidden before they are kept.").waitFor();
    const policy = page.getByText(/redaction policy \d+/);
    assert.equal(await policy.isVisible(), false, "the policy's number shows without Advanced");
    await page.locator("summary", { hasText: "Advanced" }).click();
    await policy.waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
