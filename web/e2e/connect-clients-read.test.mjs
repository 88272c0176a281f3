// Connect's sales clients as a new member reads them, in English then in Spanish: with the sales
// desk seeded off, its notice is said once on the card (no generic failure under it, the event
// reference box out of sight) and turning the desk on brings the client picker back; the picker's
// radios sit beside their labels; a client's edit form spans the card, its size and language in
// words; a logged touch is dated as the interface dates and its boxes carry visible labels; an
// event reference saved on a client is named, not shown by its id, after a reload. Started by
// run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { standinControl } from "./desk-setup.mjs";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const EVENT_ID = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
const EVENT_NAME = "Brookfield quarterly review";
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const ISO = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

const WORDS = {
  en: {
    off: "The sales desk is not turned on for this workspace yet.",
    turnOn: "Turn on the sales desk",
    generic: /could not be done just now/,
    refs: "Client event references",
    pick: "Show its event references",
    add: "Add",
    save: "Save references",
    saved: "References saved.",
    edit: "Edit",
    size: "Size",
    sizeShown: "Small business",
    language: "Language",
    languageShown: "English",
    activity: "Activity",
    logTouch: "Log a touch",
    summary: "Summary",
    nextStep: "Next step",
  },
  es: {
    off: "La mesa de ventas aún no está activada en este espacio.",
    turnOn: "Activar la mesa de ventas",
    generic: /no se pudo hacer/,
    refs: "Referencias de eventos del cliente",
    pick: "Ver sus referencias de eventos",
    add: "Añadir",
    save: "Guardar referencias",
    saved: "Referencias guardadas.",
    edit: "Editar",
    size: "Tamaño",
    sizeShown: "Pequeña empresa",
    language: "Idioma",
    languageShown: "Inglés",
    activity: "Actividad",
    logTouch: "Registrar un contacto",
    summary: "Resumen",
    nextStep: "Siguiente paso",
  },
};

/** The member the runtime saw on the page's last sales read. */
async function salesMember(runtimeUrl) {
  const seen = await standinControl(runtimeUrl, `requests?path=${encodeURIComponent("/sales/snapshot")}`);
  assert.ok(seen.length > 0, "the page read the sales desk");
  const authorization = (seen.at(-1).headers ?? []).find(([name]) => name.toLowerCase() === "authorization")?.[1];
  return JSON.parse(Buffer.from(authorization.slice("Bearer ".length).split(".")[1], "base64url").toString("utf8")).sub;
}

test("Connect's sales clients: the desk off said once and turned on, radios, the edit form, touches and a named event reference", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const card = page.locator("#connect-own-calls .card").nth(1);
  let tenant = null;
  let member = null;

  await step("opens Connect in the team workspace", async () => {
    await page.goto(`${origin}/connect/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    await card.locator("li.client-card, .stack").first().waitFor();
    member = await salesMember(runtimeUrl);
    await standinControl(runtimeUrl, "calls/event_target", { event_id: EVENT_ID, event_name: EVENT_NAME, client_label: "" });
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    const company = language === "en" ? "Brookfield Ports" : "Puertos del Sur";

    await step(`${language}: the desk off is said once, with no failure under it`, async () => {
      await standinControl(runtimeUrl, "sales/seed", {
        tenant,
        pack_active: false,
        admins: [member],
        accounts: [{ slug: `brook-${language}`, name: company, size: "smb", preferredLanguage: "en", industry: "Ports" }],
      });
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.reload();
      await card.getByText(w.off).waitFor();
      assert.equal(await card.getByText(w.off).count(), 1, "the notice once");
      assert.equal(await card.getByText(w.generic).count(), 0, "no generic failure under it");
      await card.screenshot({ path: join(shots, `${language}-desk-off-card.png`) });
      assert.equal(await card.getByRole("region", { name: w.refs }).count(), 0, "the reference box out of sight");
    });

    await step(`${language}: turning the desk on brings the clients and the reference picker back`, async () => {
      await card.getByRole("button", { name: w.turnOn }).click();
      const refs = card.getByRole("region", { name: w.refs });
      await refs.getByRole("radio").first().waitFor();
      assert.equal(await card.getByText(w.off).count(), 0);
      assert.equal(await card.getByText(w.generic).count(), 0);
      // Each radio on the line of its label, the name and its kind together after it.
      for (const row of await refs.locator("label.radio-choice").all()) {
        const radio = await row.locator("input[type=radio]").boundingBox();
        const text = await row.locator(".radio-choice-text").boundingBox();
        assert.ok(Math.abs(radio.y + radio.height / 2 - (text.y + text.height / 2)) < 8, "radio beside its words");
        assert.ok(text.x - (radio.x + radio.width) < 24, "words right after the radio");
      }
      await card.screenshot({ path: join(shots, `${language}-desk-on-card.png`) });
    });

    await step(`${language}: a client's edit form spans the card, its size and language in words`, async () => {
      const client = card.locator("li.client-card", { hasText: company });
      await client.getByRole("button", { name: w.edit, exact: true }).click();
      const form = client.locator("form.client-edit");
      const formBox = await form.boundingBox();
      const cardBox = await client.boundingBox();
      assert.ok(formBox.width > cardBox.width * 0.8, `the form is ${formBox.width} px in a ${cardBox.width} px row`);
      const size = form.getByLabel(w.size);
      assert.equal(await size.evaluate((s) => s.selectedOptions[0].textContent), w.sizeShown);
      assert.equal(await form.getByLabel(w.language).evaluate((s) => s.selectedOptions[0].textContent), w.languageShown);
      await client.screenshot({ path: join(shots, `${language}-client-edit-form.png`) });
      await client.getByRole("button", { name: w.edit, exact: true }).click();
    });

    await step(`${language}: a logged touch is dated in words, its boxes labelled on screen`, async () => {
      const client = card.locator("li.client-card", { hasText: company });
      await client.getByRole("button", { name: w.activity, exact: true }).click();
      const log = client.getByRole("form", { name: w.logTouch });
      await log.getByText(w.summary, { exact: true }).waitFor();
      await log.getByText(w.nextStep, { exact: true }).waitFor();
      await log.getByLabel(w.summary).fill("Called about the quarter");
      await log.getByRole("button", { name: w.logTouch }).click();
      const entry = client.locator("[data-entry]", { hasText: "Called about the quarter" });
      await entry.waitFor();
      const text = await entry.textContent();
      assert.doesNotMatch(text, ISO);
      assert.match(text, /2026|2027/);
      await client.screenshot({ path: join(shots, `${language}-client-activity.png`) });
    });

    await step(`${language}: an event reference saved on the client is named after a reload`, async () => {
      const refs = card.getByRole("region", { name: w.refs });
      await refs.getByRole("radio", { name: new RegExp(company) }).check();
      await refs.getByRole("button", { name: w.pick }).click();
      await refs.getByRole("radio", { name: new RegExp(EVENT_NAME) }).check();
      await refs.getByRole("button", { name: w.add, exact: true }).click();
      await refs.getByRole("button", { name: w.save }).click();
      await refs.getByText(w.saved).waitFor();
      await page.reload();
      const again = card.getByRole("region", { name: w.refs });
      await again.getByRole("radio", { name: new RegExp(company) }).check();
      await again.getByRole("button", { name: w.pick }).click();
      const saved = again.locator(".client-event-refs ul.list li").first();
      await saved.getByText(EVENT_NAME).waitFor();
      assert.doesNotMatch(await again.textContent(), UUID);
      await again.screenshot({ path: join(shots, `${language}-saved-event-reference.png`) });
    });
  }

  assert.deepEqual(pageErrors, []);
});
