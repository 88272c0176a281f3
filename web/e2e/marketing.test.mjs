// The marketing desk's publish queue end to end: after signing in, Publish on /agents/marketing/
// makes the member a reviewer, adds a post with a picture (made JPEG in the page), approves it at
// the revision shown and shows the approval's receipt; then a video is attached through the back
// end's own picker ({"file_choice":…} on the driver's input).
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// A 2 by 2 PNG: the page redraws it as JPEG before it is uploaded.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP476AARAwQCgAp7gV9rRjazwAAAABJRU5ErkJggg==",
  "base64",
);

test("Publish makes a reviewer, adds a post with a picture, approves it and attaches a picked video", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const media = join(homedir(), "Media");
  mkdirSync(media, { recursive: true });
  const picture = join(media, "launch.png");
  const video = join(media, "reel.mp4");
  writeFileSync(picture, PNG);
  writeFileSync(video, Buffer.alloc(4096, 7));

  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".marketing-canvas");

  await step("the publish tab shows the queue and the connections", async () => {
    await page.goto(`${origin}/agents/marketing/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await canvas.getByRole("tab", { name: "Publish" }).click();
    await canvas.getByText("No posts yet.").waitFor();
    await canvas.getByText(/Instagram: Connected/).waitFor();
  });

  await step("the member is made a reviewer", async () => {
    const reviewers = canvas.locator(".card", { hasText: "Reviewers" });
    await reviewers.evaluate((card) => card.setAttribute("data-before-save", ""));
    await reviewers.getByRole("checkbox").first().check();
    await reviewers.getByRole("button", { name: "Save reviewers" }).click();
    // Saving reloads the queue, which draws the tab afresh (the new-post form included): a form
    // filled before that lands is emptied, so wait for the card drawn after the save.
    await canvas.locator(".card:not([data-before-save])", { hasText: "Reviewers" }).waitFor();
    await canvas.getByRole("button", { name: "Add post" }).waitFor();
  });

  await step("a post with a picture is added held", async () => {
    await canvas.locator("#post-caption").fill("Launch day");
    await canvas.locator("#post-image").setInputFiles(picture);
    await canvas.getByText("1 file attached").waitFor();
    await canvas.getByRole("button", { name: "Add post" }).click();
    await canvas.locator(".post-row", { hasText: "Launch day" }).getByText(/Held · waiting for review/).waitFor();
    assert.equal(await canvas.locator(".post-row img").count(), 1);
  });

  await step("approved at the revision shown, with its receipt", async () => {
    const row = canvas.locator(".post-row", { hasText: "Launch day" });
    await row.getByRole("button", { name: "Approve" }).click();
    await row.locator(".approval-receipt").getByText(/^Approved by .+ at revision 2$/).waitFor();
    await row.getByText(/Scheduled · approved/).waitFor();
  });

  await step("a video comes through the back end's picker", async () => {
    driver.send({ file_choice: video });
    await canvas.getByRole("button", { name: "Attach a video" }).click();
    await canvas.getByText("1 file attached").waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
