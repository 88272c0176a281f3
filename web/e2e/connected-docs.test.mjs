// The connected documents on the documents page, against the runtime stand-in's catalogue of
// Drive, OneDrive and GitHub documents: after signing in, the first page with its source strip,
// a search typed and left to settle, the source and kind filters, and a seeded Markdown document
// previewed safely (its raw HTML never becomes markup) and opened through the back end, which
// prints the address as an {"open_url"} line. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("Docs searches, filters and previews a connected document", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const list = page.locator(".docs-connected-catalog");
  const preview = page.locator(".docs-connected-preview");
  const names = () => list.locator(".docs-entries").first().locator(".docs-entry strong").allInnerTexts();

  await step("lists the first page with the state of each source", async () => {
    await page.goto(`${origin}/docs/`);
    await list.getByText("1–12 of 12").waitFor();
    const strip = list.getByRole("list", { name: "Source" });
    await strip.locator('[data-source="github"]').getByText("Needs attention").waitFor();
    await strip.locator('[data-source="onedrive"]').getByText("Syncing").waitFor();
  });

  await step("searches once typing settles", async () => {
    await list.getByRole("searchbox", { name: "Search connected documents" }).pressSequentially("plan", { delay: 30 });
    await list.getByText("1–2 of 2").waitFor();
    assert.deepEqual(await names(), ["Launch plan.md", "Quarterly review"]);
  });

  await step("filters by source and by kind, the kinds counted", async () => {
    await list.getByRole("searchbox", { name: "Search connected documents" }).fill("");
    await list.getByText("1–12 of 12").waitFor();
    await list.getByRole("combobox", { name: "Source" }).selectOption("github");
    await list.getByText("1–3 of 3").waitFor();
    const kind = list.getByRole("combobox", { name: "Kind" });
    await kind.getByRole("option", { name: "Markdown (2)" }).waitFor({ state: "attached" });
    await kind.selectOption("markdown");
    await list.getByText("1–2 of 2").waitFor();
    assert.deepEqual(await names(), ["README.md", "Security notes.md"]);
    await list.getByRole("combobox", { name: "Source" }).selectOption("");
    await list.getByText("1–3 of 3").waitFor();
  });

  await step("previews a seeded document safely and opens it at its provider", async () => {
    await list.getByRole("button", { name: /^Launch plan\.md/ }).first().click();
    const body = preview.locator('[data-preview="markdown"]');
    await body.getByRole("heading", { name: "Launch plan", level: 1 }).waitFor();
    assert.equal(await body.locator("strong").first().innerText(), "support");
    assert.equal(await preview.locator("script, b").count(), 0, "raw HTML is never rendered");
    const from = driver.lines.length;
    await preview.getByRole("button", { name: "Open" }).click();
    const opened = await driver.waitForJson("the link opened", (m) => typeof m?.open_url === "string", { from });
    assert.equal(opened.open_url, "https://docs.google.com/document/d/launch-plan");
  });

  await step("marks a cut preview and offers no Open for a link the rules refuse", async () => {
    await list.getByRole("combobox", { name: "Kind" }).selectOption("text");
    await list.getByRole("button", { name: /^Field log\.txt/ }).click();
    await preview.getByText("This preview was cut short; open the document to read all of it.").waitFor();
    await preview.getByText(/Day 40: readings taken/).waitFor();
    assert.equal(await preview.getByRole("button", { name: "Open" }).count(), 0);
  });

  await step("marks the cut preview's document important", async () => {
    await page.getByRole("button", { name: "Mark as important" }).click();
    await page.getByRole("button", { name: "Remove from important", pressed: true }).waitFor();
    await list.locator(".docs-important").getByRole("button", { name: /^Field log\.txt/ }).waitFor();
  });

  await step("keeps both in the recent list and the marked one in the important list after a reload", async () => {
    const lookups = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/__velmoria/invoke") && JSON.parse(r.postData() ?? "{}").cmd === "connected_documents_lookup") lookups.push(r);
    });
    await page.reload();
    const recent = list.locator(".docs-recent");
    await recent.getByRole("button", { name: /^Field log\.txt/ }).waitFor();
    await recent.getByRole("button", { name: /^Launch plan\.md/ }).waitFor();
    const important = list.locator(".docs-important");
    await important.getByRole("button", { name: /^Field log\.txt/ }).waitFor();
    assert.equal(await important.getByRole("button", { name: /^Launch plan\.md/ }).count(), 0);
    assert.equal(lookups.length, 2, "each kept list is read again by id");
    assert.deepEqual(pageErrors, []);
  });
});
