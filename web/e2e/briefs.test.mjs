// The member's journal, a pass over it and the first brief built on this computer, end to end:
// after signing in and turning on the personal workspace (unlocked with its password), the Daily
// Journal saves an entry, the Rise canvas reads it back citing it by its marker, and Home's
// first-brief card, still filling for want of an inference key, builds the brief on the programs
// stand-in's `claude` (VELMORIA_STANDIN_CLI: the scanner, the synthesis, the judge and the
// classifier), which the runtime stand-in then answers as ready; revealed, then marked seen.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { SCENARIO, SHOWN, seedFillingBrief } from "./first-brief-setup.mjs";
import { nextAnswer, startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL = "e2e-personal-credential-0123456789";

test("A journal entry, a Rise pass citing it, then the first brief built on this computer, revealed and marked", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(homedir(), ".velmoria-standin-cli", "scenario.json"), JSON.stringify(SCENARIO));
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let personal = null;

  await step("turns on the personal workspace, its first brief still filling, and unlocks it", async () => {
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    personal = enabled.personal_scope_id;
    await seedFillingBrief(runtimeUrl, personal);
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
  });

  await step("the Daily Journal saves an entry", async () => {
    await page.locator('a[href="/agents/daily-journal/"]').first().click();
    await page.getByLabel("What happened").fill("Walked by the river before the pricing call.");
    await page.getByLabel("Floor").fill("Calm");
    await page.getByRole("button", { name: "Save to your journal" }).click();
    await page.getByTestId("journal-saved").getByText("Saved. Your journal holds 1 entry.").waitFor();
    assert.equal(await page.getByTestId("journal-unmapped").count(), 0);
  });

  await step("a Rise pass cites the entry by its marker", async () => {
    // Inside the page, so the window's unlock holds.
    await page.locator('a[href="/agents/rise/"]').first().click();
    await page.getByRole("button", { name: "Read my journal" }).click();
    const marker = page.locator("a.cite-marker").first();
    await marker.waitFor();
    const ref = await marker.getAttribute("data-ref");
    assert.match(ref, /^[0-9a-f]{8}$/);
    assert.equal(await marker.getAttribute("href"), `#cite-${ref}`);
    await page.locator(`#cite-${ref}`).getByText("Calm").waitFor();
  });

  await step("Home builds the first brief on this computer, reveals it and marks it seen", async () => {
    await page.locator('a[href="/"]').first().click();
    await page.getByRole("button", { name: "Build it on this computer" }).click();
    await page.getByRole("button", { name: "Show my first brief" }).waitFor({ timeout: 120_000 });
    // Revealing records the opening in the background: the state is read once that answered.
    const recorded = nextAnswer(page, origin, "record_first_proof_opened");
    await page.getByRole("button", { name: "Show my first brief" }).click();
    await page.getByTestId("observation").getByText(SHOWN).waitFor();
    assert.equal(await page.getByText("[k1]").count(), 0, "no source marker on Home");
    await recorded;
    const brief = await bridge("get_first_proof", { tenantId: personal });
    assert.equal(brief.state, "ready");
    assert.equal(brief.opened, true);
  });

  assert.deepEqual(pageErrors, []);
});
