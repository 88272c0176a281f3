// Links to another origin open in the member's browser, in English then in Spanish: the brain's
// citation (a new-window link) and the publish queue's post address, clicked plainly, with Ctrl
// and with the middle button, each come out as an {"open_url"} line of the driver while the
// application's page stays where it was and no second page opens; a Ctrl- or middle-click on a
// link into the interface routes in place. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const SOURCE = "https://docs.velmoria.test/acme/renewal";
// A 2 by 2 PNG: the page redraws it as JPEG before it is uploaded.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP476AARAwQCgAp7gV9rRjazwAAAABJRU5ErkJggg==",
  "base64",
);
const CORPUS = {
  tenant_id: "velmoria-dev",
  replace: true,
  chunks: [
    {
      chunk_id: "c-renewal",
      source_uri: SOURCE,
      timestamp: "2026-03-14T12:00:00Z",
      heading: "Acme renewal terms",
      text: "The Acme renewal was signed on 14 March by Ana Ruiz for three more years.",
    },
  ],
  entities: [],
};

const WORDS = {
  en: { question: "Your question", ask: "Ask", answer: "Answer", publish: "Publish" },
  es: { question: "Tu pregunta", ask: "Preguntar", answer: "Respuesta", publish: "Publicar" },
};

// The three clicks a member gives a link.
const CLICKS = [
  ["a plain click", {}],
  ["a Ctrl-click", { modifiers: ["Control"] }],
  ["a middle click", { button: "middle" }],
];

test("outside links open in the member's browser and in-app links route in place", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const media = join(homedir(), "Media");
  mkdirSync(media, { recursive: true });
  const picture = join(media, "launch.png");
  writeFileSync(picture, PNG);
  const { page, origin, driver, runtimeUrl, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".marketing-canvas");
  let postUrl = "";

  /** Clicks `link` each way: every click opens `url` through the driver, and the page stays. */
  const opensOutside = async (link, url) => {
    const here = page.url();
    for (const [how, options] of CLICKS) {
      const from = driver.lines.length;
      await link.click(options);
      const opened = await driver.waitForJson(`the address ${how} opens`, (m) => typeof m?.open_url === "string", { from });
      assert.equal(opened.open_url, url, how);
      assert.equal(page.url(), here, `${how} leaves the application's page where it was`);
      assert.equal(page.context().pages().length, 1, `${how} opens no second page`);
    }
  };

  await step("the development workspace, its brain seeded and a post published", async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const seeded = await fetch(`${runtimeUrl}/__standin/retrieval/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(CORPUS),
    });
    assert.equal(seeded.status, 200, await seeded.text());

    await page.goto(`${origin}/agents/marketing/`);
    await canvas.getByRole("tab", { name: "Publish" }).click();
    const reviewers = canvas.locator(".card", { hasText: "Reviewers" });
    await reviewers.evaluate((card) => card.setAttribute("data-before-save", ""));
    await reviewers.getByRole("checkbox").first().check();
    await reviewers.getByRole("button", { name: "Save reviewers" }).click();
    await canvas.locator(".card:not([data-before-save])", { hasText: "Reviewers" }).waitFor();
    await canvas.locator("#post-caption").fill("Launch day");
    await canvas.locator("#post-image").setInputFiles(picture);
    await canvas.getByText("1 file attached").waitFor();
    await canvas.getByRole("button", { name: "Add post" }).click();
    const row = canvas.locator(".post-row", { hasText: "Launch day" });
    await row.getByRole("button", { name: "Approve" }).click();
    await row.getByText(/Scheduled · approved/).waitFor();
    const ticked = await fetch(`${runtimeUrl}/__standin/publish/tick`, { method: "POST" });
    const tick = await ticked.text();
    assert.equal(ticked.status, 200, tick);
    assert.equal(JSON.parse(tick).published, 1, tick);
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: the brain's citation opens in the browser, however it is clicked`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/brain/`);
      await page.getByRole("textbox", { name: w.question }).fill("When was the Acme renewal signed?");
      const answered = nextAnswer(page, origin, "retrieve_query");
      await page.getByRole("button", { name: w.ask, exact: true }).click();
      assert.equal((await answered).reason, null);
      const link = page.getByRole("region", { name: w.answer }).locator("li.citation").getByRole("link", { name: "Acme renewal terms" });
      await link.waitFor();
      await opensOutside(link, SOURCE);
    });

    await step(`${language}: the published post's address opens in the browser, however it is clicked`, async () => {
      await page.goto(`${origin}/agents/marketing/`);
      await canvas.getByRole("tab", { name: w.publish }).click();
      const link = canvas.locator(".post-row", { hasText: "Launch day" }).getByRole("link", { name: /^https:\/\/www\.instagram\.com\/p\// });
      await link.waitFor();
      postUrl = await link.getAttribute("href");
      await opensOutside(link, postUrl);
    });

    await step(`${language}: a Ctrl- or middle-click on a link into the interface routes in place`, async () => {
      const sidebar = page.locator("#shell-sidebar");
      for (const [path, options] of [
        ["/connect/", { modifiers: ["Control"] }],
        ["/brain/", { button: "middle" }],
        ["/settings/", { modifiers: ["Shift"] }],
      ]) {
        const from = driver.lines.length;
        await sidebar.locator(`a[href="${path}"]`).click(options);
        await page.waitForURL(`${origin}${path}`);
        assert.equal(page.context().pages().length, 1, `${path}: no second page`);
        assert.equal(driver.lines.slice(from).filter((l) => l.includes('"open_url"')).length, 0, `${path} is not sent to the browser`);
      }
    });
  }

  await step("no uncaught error in the page", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
