// The brain's answer shows where it comes from: its numbered markers lead to the list of sources,
// each named by its title (never by its address), dated as the documents page dates; a question the
// corpus matches only weakly brings a note above the answer; the graph's filter carries a visible
// label and a company is filed with the organisations, not under "Other". In English, then in
// Spanish. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// The answer at the window's size, among the run's artefacts (docs/screenshots keeps a copy).
const SCREENSHOT = join(shots, "brain-answer.png");
const TENANT = "velmoria-dev";
const STRONG = "When was the Acme renewal signed?";
const WEAK = "Who keeps the pilot budget spreadsheet?";

const CORPUS = {
  tenant_id: TENANT,
  replace: true,
  chunks: [
    {
      chunk_id: "c-renewal",
      source_uri: "https://docs.velmoria.test/acme/renewal",
      timestamp: "2026-03-14T12:00:00Z",
      heading: "Acme renewal terms",
      text: "The Acme renewal was signed on 14 March by Ana Ruiz for three more years.",
    },
    { chunk_id: "c-memo", source_type: "note", source_uri: "file:///srv/notes/pricing-memo.txt", timestamp: "", text: "Pricing for Acme stays flat until the renewal." },
    { chunk_id: "c-pilot", source_uri: "https://docs.velmoria.test/acme/pilot", text: "Bo Lind runs the pilot with Acme Corp." },
  ],
  entities: [
    { entity_id: "e-acme", name: "Acme Corp", type: "company", mentions: [{ mention_id: "m1", chunk_id: "c-renewal" }, { mention_id: "m2", chunk_id: "c-pilot" }] },
    { entity_id: "e-ana", name: "Ana Ruiz", type: "person", mentions: [{ mention_id: "m3", chunk_id: "c-renewal" }] },
  ],
};

const WORDS = {
  en: {
    question: "Your question",
    ask: "Ask",
    answer: "Answer",
    sources: "Sources",
    marker: (n, title) => `Source ${n}: ${title}`,
    undated: "undated",
    date: /^Mar 14, 2026, \d{1,2}:\d{2}\s?[AP]M$/,
    weak: "This answer may not hold",
    filter: "Filter by name",
    org: "Organisation (1)",
    other: /Other \(/,
  },
  es: {
    question: "Tu pregunta",
    ask: "Preguntar",
    answer: "Respuesta",
    sources: "Fuentes",
    marker: (n, title) => `Fuente ${n}: ${title}`,
    undated: "sin fecha",
    date: /^14 mar 2026, \d{1,2}:\d{2}$/,
    weak: "Puede que esta respuesta no sea fiable",
    filter: "Filtrar por nombre",
    org: "Organización (1)",
    other: /Otro \(/,
  },
};

/** Asks on the brain page and answers the reply the back end gave. */
async function ask(page, origin, w, question) {
  await page.getByRole("textbox", { name: w.question }).fill(question);
  const answered = nextAnswer(page, origin, "retrieve_query");
  await page.getByRole("button", { name: w.ask, exact: true }).click();
  const reply = await answered;
  assert.equal(reply.reason, null, JSON.stringify(reply));
  return reply;
}

test("the brain's answer names its sources, warns of a weak match and files a company with the organisations", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);

  await step("opens the development workspace and seeds its brain", async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const seeded = await fetch(`${runtimeUrl}/__standin/retrieval/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(CORPUS),
    });
    assert.equal(seeded.status, 200, await seeded.text());
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: the answer's markers lead to its sources, named by title and dated`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/brain/`);
      const reply = await ask(page, origin, w, STRONG);
      assert.ok(reply.citations.length >= 2, JSON.stringify(reply.citations));
      assert.ok(reply.citations[0].confidence >= 0.5, "the best source matches well");
      const answer = page.getByRole("region", { name: w.answer });
      await answer.locator(".answer-text").waitFor();
      // The answer's own marker, a number that leads to the first source of the list.
      const marker = answer.getByRole("link", { name: w.marker(1, "Acme renewal terms") });
      assert.equal((await marker.innerText()).trim(), "[1]");
      const target = (await marker.getAttribute("href")).slice(1);
      const first = answer.locator("li.citation").first();
      assert.equal(await first.getAttribute("id"), target);

      // By title, never by address; a web source opens at its address, a file stays text.
      const source = (title) => answer.locator("li.citation").filter({ has: page.locator(".citation-source", { hasText: title }) });
      const renewal = source(/^Acme renewal terms$/);
      assert.equal(await renewal.getByRole("link").getAttribute("href"), "https://docs.velmoria.test/acme/renewal");
      assert.match((await renewal.locator(".citation-date").innerText()).trim(), w.date);
      const memo = source(/^Pricing memo$/);
      assert.equal(await memo.getByRole("link").count(), 0, "a file address never opens from an answer");
      assert.equal((await memo.locator(".citation-date").innerText()).trim(), w.undated);
      const shown = await answer.innerText();
      assert.doesNotMatch(shown, /https?:\/\/|file:\/\/|2026-03-14|c-renewal/, `no address, id or ISO date is shown:\n${shown}`);
      assert.equal(await answer.getByText(w.weak).count(), 0, "a strong match reads as an answer");
      if (language === "en") {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: SCREENSHOT });
      }
    });

    await step(`${language}: a weak best match brings a note above the answer`, async () => {
      const reply = await ask(page, origin, w, WEAK);
      const best = Math.max(...reply.citations.map((c) => c.confidence));
      assert.ok(best < 0.5, `the best source matches weakly: ${best}`);
      const answer = page.getByRole("region", { name: w.answer });
      await answer.getByText(w.weak).waitFor();
      await answer.getByRole("heading", { name: w.sources }).waitFor();
    });

    await step(`${language}: the graph's filter is labelled and a company is an organisation`, async () => {
      const label = page.locator("label", { hasText: w.filter });
      await label.waitFor();
      assert.ok(await label.isVisible(), "the filter's label is shown, not only read out");
      const categories = page.getByRole("group", { name: language === "en" ? "Categories" : "Categorías" });
      await categories.getByRole("button", { name: w.org }).click();
      await page.locator(".graph-entities").getByRole("button", { name: "Acme Corp", exact: true }).waitFor();
      assert.doesNotMatch(await categories.innerText(), w.other, "no category of leftovers");
      await page.getByRole("textbox", { name: w.filter }).fill("acme");
      await page.locator(".graph-entities").getByRole("button", { name: "Acme Corp", exact: true }).waitFor();
    });
  }
});
