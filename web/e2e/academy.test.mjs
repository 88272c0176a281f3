// The academy end to end, against the runtime stand-in's item catalog: after signing in, the
// development workspace's certifications are listed (the malformed row dropped and said so, the
// draft never shown), one opens with what it teaches, Enroll installs it at the stand-in, and the
// list and a reload both show it installed. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("The academy lists the certifications, opens one and enrolls in it", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const list = () => page.getByRole("list", { name: "Certifications" });
  const detail = () => page.getByRole("article", { name: "Support basics" });

  await step("lists what the workspace can see and says what it dropped", async () => {
    const browsed = nextAnswer(page, origin, "catalog_browse");
    await page.goto(`${origin}/academy/`);
    // The seeded company workspace (docs/standins.md), as the member picks it.
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    const answer = await browsed;
    assert.deepEqual(
      answer.items.map((i) => i.item_id),
      ["cert-support-basics", "cert-sales-pipeline"],
      "the priced and the free item; the draft and the negative price are not listed",
    );
    assert.equal(answer.dropped_count, 1);
    await list().getByText("Support basics").waitFor();
    await list().getByText("Sales pipeline review").waitFor();
    await list().getByText("Certification · Free").waitFor();
    await page.getByText("1 certification could not be shown because its listing was malformed.").waitFor();
    assert.equal(await page.getByText("Unpublished draft").count(), 0);
  });

  await step("opens one certification with what it teaches", async () => {
    const read = nextAnswer(page, origin, "catalog_get_item");
    await list().getByRole("button", { name: "Details: Support basics" }).click();
    const item = await read;
    assert.equal(item.installed, false);
    await detail().getByRole("region", { name: "What your teammate learns" }).waitFor();
    await detail().getByText("Answers the ten most common customer questions in your voice.").waitFor();
    await detail().getByText("Certification · Free · Version 1.0.0").waitFor();
  });

  await step("enrolls at the catalog and shows it installed", async () => {
    const installed = nextAnswer(page, origin, "catalog_install");
    await detail().getByRole("button", { name: "Enroll" }).click();
    const receipt = await installed;
    assert.equal(receipt.item_id, "cert-support-basics");
    await detail().getByRole("status").getByText("Enrolled.").waitFor();
    await detail().getByText("Installed").first().waitFor();
    assert.equal(await detail().getByRole("button", { name: "Enroll" }).count(), 0, "no second enrollment offered");
    await detail().getByRole("button", { name: "Back to the list" }).click();
    await list().getByText("Certification · Free · Installed").waitFor();
  });

  await step("after a reload the catalog itself says installed", async () => {
    const browsed = nextAnswer(page, origin, "catalog_browse");
    await page.reload();
    const answer = await browsed;
    const support = answer.items.find((i) => i.item_id === "cert-support-basics");
    assert.equal(support?.installed, true, "the stand-in recorded the install for this workspace");
    await list().getByText("Certification · Free · Installed").waitFor();
    assert.doesNotMatch(await page.locator("main").innerText(), /cert-support-basics|txn-|creator-labs/, "no raw ids on the page");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
