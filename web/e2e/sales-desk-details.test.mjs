// The sales desk's details as a new member reads them, in English then in Spanish: the Coaching
// tab with the desk seeded off says so once with "Turn on the sales desk" (no generic failure, no
// red error) and works once turned on there, without a reload; an event with no name, picked for a
// client's references, reads as the list names it, also after a reload; at 1600 and 800 px an
// activity entry's opened form is as wide as "Log a touch" and shows the whole summary, the
// composer's choices show their longest words whole, and the welcome step's "Coming soon" pill is
// as wide as its words. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { standinControl } from "./desk-setup.mjs";
import { followIdpAddress, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const EVENT_ID = "5b4a3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d";
const SUMMARY = "Asked about the spring schedule and the pilot's price";
const PERSONAL_EMAIL = "ana.details@home.example";
const WIDTHS = [1600, 800];
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;

const WORDS = {
  en: {
    company: "Northwind Traders",
    coaching: "Coaching",
    calls: "Calls",
    clients: "Clients",
    off: "The sales desk is not turned on for this workspace yet.",
    refusal: "The sales desk is not turned on for this workspace.",
    turnOn: "Turn on the sales desk",
    generic: /Something went wrong|could not be done just now/,
    review: "Ask the coach about a conversation",
    notes: "Coaching notes",
    notesEmpty: "No coaching notes kept yet.",
    refs: "Client event references",
    pick: "Show its event references",
    unnamed: "Untitled event",
    notListed: "An event not in the list below",
    add: "Add",
    save: "Save references",
    saved: "References saved.",
    activity: "Activity",
    edit: "Edit",
    editEntry: "Edit the entry",
    logTouch: "Log a touch",
    summary: "Summary",
    welcome: "Pick what to bring in",
    comingSoon: "Coming soon",
    email: ["Personal email", "Continue with personal email"],
  },
  es: {
    company: "Comercial del Norte",
    coaching: "Coaching",
    calls: "Llamadas",
    clients: "Clientes",
    off: "La mesa de ventas aún no está activada en este espacio.",
    refusal: "La mesa de ventas no está activada en este espacio.",
    turnOn: "Activar la mesa de ventas",
    generic: /Algo salió mal|no se pudo hacer/,
    review: "Pregunta al coach por una conversación",
    notes: "Notas de coaching",
    notesEmpty: "Aún no hay notas de coaching guardadas.",
    refs: "Referencias de eventos del cliente",
    pick: "Ver sus referencias de eventos",
    unnamed: "Evento sin título",
    notListed: "Un evento que no está en la lista de abajo",
    add: "Añadir",
    save: "Guardar referencias",
    saved: "Referencias guardadas.",
    activity: "Actividad",
    edit: "Editar",
    editEntry: "Editar la entrada",
    logTouch: "Registrar un contacto",
    summary: "Resumen",
    welcome: "Elige qué traer",
    comingSoon: "Próximamente",
    email: ["Correo personal", "Continuar con el correo personal"],
  },
};

const setLanguage = (page, language) => page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

/** The member the runtime saw on the page's last sales read. */
async function salesMember(runtimeUrl) {
  const seen = await standinControl(runtimeUrl, `requests?path=${encodeURIComponent("/sales/snapshot")}`);
  assert.ok(seen.length > 0, "the page read the sales desk");
  const authorization = (seen.at(-1).headers ?? []).find(([name]) => name.toLowerCase() === "authorization")?.[1];
  return JSON.parse(Buffer.from(authorization.slice("Bearer ".length).split(".")[1], "base64url").toString("utf8")).sub;
}

/**
 * Each composer choice as the page draws it: its label's words and, for every option, how wide its
 * words are in the select's own font against the room the select leaves them.
 */
function composerChoices(form) {
  return form.evaluate((el) => {
    const canvas = document.createElement("canvas").getContext("2d");
    return [...el.querySelectorAll(".run-choices > label")].map((label) => {
      const select = label.querySelector("select");
      const s = getComputedStyle(select);
      canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const room = select.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return {
        label: label.firstChild?.textContent?.trim() ?? "",
        labelCut: label.scrollWidth > label.clientWidth,
        room,
        options: [...select.options].map((o) => ({ text: o.textContent, width: Math.ceil(canvas.measureText(o.textContent).width) })),
      };
    });
  });
}

test("The sales desk's details: Coaching with the desk off, an unnamed event reference, the entry form, the composer's choices and the welcome pill", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, driver, bridge, pageErrors, idpUrl, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".crm-canvas");
  const tab = (name) => canvas.getByRole("tab", { name, exact: true }).click();
  const panel = canvas.getByRole("tabpanel");
  let tenant = null;
  let member = null;

  await step("opens the sales desk in the team workspace", async () => {
    await page.setViewportSize({ width: 1600, height: 1000 });
    await page.goto(`${origin}/agents/sales/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant, "an active workspace");
    await canvas.locator("li.deal-card, .deal-board").first().waitFor();
    member = await salesMember(runtimeUrl);
    // An event the list offers with no name of its own.
    await standinControl(runtimeUrl, "calls/event_target", { event_id: EVENT_ID, event_name: "", client_label: "" });
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: Coaching with the desk off says so once, with the way to turn it on`, async () => {
      await page.setViewportSize({ width: 1600, height: 1000 });
      await standinControl(runtimeUrl, "sales/seed", {
        tenant,
        pack_active: false,
        admins: [member],
        accounts: [{ slug: `northwind-${language}`, name: w.company, industry: "Wholesale" }],
      });
      await setLanguage(page, language);
      await page.reload();
      await tab(w.coaching);
      await panel.getByText(w.off).waitFor();
      await panel.getByRole("heading", { name: /Gmail/ }).waitFor();
      // Let the tab's reads settle before reading what it says.
      await page.waitForTimeout(1000);
      assert.equal(await panel.getByText(w.off).count(), 1, "the notice once");
      assert.equal(await panel.getByRole("button", { name: w.turnOn }).count(), 1);
      const text = await panel.textContent();
      assert.doesNotMatch(text, w.generic, "no generic failure");
      assert.ok(!text.includes(w.refusal), "no refusal sentence besides the notice");
      assert.equal(await panel.getByRole("alert").count(), 0, "no red error");
      assert.equal(await panel.getByRole("region", { name: w.notes }).count(), 0, "no notes section it cannot read");
      await canvas.screenshot({ path: join(shots, `${language}-coaching-desk-off.png`) });
    });

    await step(`${language}: turned on from the tab, Coaching works without a reload`, async () => {
      await panel.getByRole("button", { name: w.turnOn }).click();
      await panel.getByRole("region", { name: w.review }).waitFor();
      await panel.getByRole("region", { name: w.notes }).getByText(w.notesEmpty).waitFor();
      assert.equal(await panel.getByText(w.off).count(), 0);
      assert.doesNotMatch(await panel.textContent(), w.generic);
      assert.equal(await panel.getByRole("alert").count(), 0);
      await canvas.screenshot({ path: join(shots, `${language}-coaching-desk-on.png`) });
    });

    await step(`${language}: an unnamed event picked for a client reads as the list names it, also after a reload`, async () => {
      await tab(w.calls);
      const refs = panel.getByRole("region", { name: w.refs });
      await refs.getByRole("radio", { name: new RegExp(w.company) }).check();
      await refs.getByRole("button", { name: w.pick }).click();
      const listed = refs.getByRole("radio", { name: w.unnamed });
      await listed.first().waitFor();
      assert.equal(await listed.count(), 1, "the list names the event once");
      await listed.check();
      await refs.getByRole("button", { name: w.add, exact: true }).click();
      const saved = refs.locator(".client-event-refs ul.list li").first();
      await saved.getByText(w.unnamed, { exact: true }).waitFor();
      assert.equal(await refs.getByText(w.notListed).count(), 0, "picked from the list, not said to be outside it");
      await refs.getByRole("button", { name: w.save }).click();
      await refs.getByText(w.saved).waitFor();
      await saved.getByText(w.unnamed, { exact: true }).waitFor();
      await refs.screenshot({ path: join(shots, `${language}-unnamed-reference-picked.png`) });

      await page.reload();
      await tab(w.calls);
      const again = panel.getByRole("region", { name: w.refs });
      await again.getByRole("radio", { name: new RegExp(w.company) }).check();
      await again.getByRole("button", { name: w.pick }).click();
      const kept = again.locator(".client-event-refs ul.list li").first();
      await kept.getByText(w.unnamed, { exact: true }).waitFor();
      assert.equal(await again.getByText(w.notListed).count(), 0, "named after a reload as the list names it");
      assert.doesNotMatch(await again.textContent(), UUID);
      await again.screenshot({ path: join(shots, `${language}-unnamed-reference-reloaded.png`) });
    });

    for (const width of WIDTHS) {
      await step(`${language} at ${width} px: an entry's opened form is as wide as "Log a touch" and shows the whole summary`, async () => {
        await page.setViewportSize({ width, height: 1000 });
        await tab(w.clients);
        const client = panel.locator("li.client-card", { hasText: w.company });
        const activity = client.getByRole("region", { name: w.activity });
        if ((await activity.count()) === 0) await client.getByRole("button", { name: w.activity, exact: true }).click();
        const log = activity.getByRole("form", { name: w.logTouch });
        await log.waitFor();
        const entry = activity.locator("li[data-entry]", { hasText: SUMMARY });
        if ((await entry.count()) === 0) {
          await log.getByLabel(w.summary).fill(SUMMARY);
          await log.getByRole("button", { name: w.logTouch }).click();
          await entry.waitFor();
        }
        const editor = entry.getByRole("form", { name: w.editEntry });
        if ((await editor.count()) === 0) await entry.getByRole("button", { name: w.edit, exact: true }).click();
        await editor.waitFor();
        await editor.scrollIntoViewIfNeeded();
        const [formBox, logBox, wordsBox] = await Promise.all([editor.boundingBox(), log.boundingBox(), entry.locator("strong").first().boundingBox()]);
        assert.ok(Math.abs(formBox.width - logBox.width) <= 2, `the entry's form is ${formBox.width} px, "Log a touch" ${logBox.width} px`);
        assert.ok(formBox.y >= wordsBox.y + wordsBox.height, "the form opens below the entry's words, not beside them");
        const box = editor.getByLabel(w.summary);
        assert.equal(await box.inputValue(), SUMMARY);
        const fit = await box.evaluate((input) => ({ scroll: input.scrollWidth, client: input.clientWidth }));
        assert.ok(fit.scroll <= fit.client, `the summary box shows ${fit.client} of ${fit.scroll} px`);
        const [summaryBox, logSummaryBox] = await Promise.all([box.boundingBox(), log.getByLabel(w.summary).boundingBox()]);
        assert.ok(Math.abs(summaryBox.width - logSummaryBox.width) <= 2, `the summary boxes are ${summaryBox.width} and ${logSummaryBox.width} px`);
        await client.screenshot({ path: join(shots, `${language}-${width}-entry-form.png`) });
      });

      await step(`${language} at ${width} px: the composer's choices show their words whole`, async () => {
        const form = page.locator("form.stack", { has: page.locator(".run-choices") });
        await form.locator(".run-choices select").first().waitFor();
        await form.scrollIntoViewIfNeeded();
        const choices = await composerChoices(form);
        assert.ok(choices.length >= 5, `${choices.length} choices: ${choices.map((c) => c.label).join(", ")}`);
        for (const choice of choices) {
          assert.equal(choice.labelCut, false, `the label "${choice.label}" is cut`);
          for (const option of choice.options)
            assert.ok(option.width <= choice.room, `"${option.text}" needs ${option.width} px; "${choice.label}" leaves ${choice.room} px`);
        }
        await form.locator(".run-choices").screenshot({ path: join(shots, `${language}-${width}-composer-choices.png`) });
      });
    }
  }

  /** The personal e-mail way in, from the onboarding's e-mail card to the welcome step. */
  const signInWithPersonalEmail = async ([field, button]) => {
    await page.getByLabel(field).fill(PERSONAL_EMAIL);
    const from = driver.lines.length;
    await page.getByRole("button", { name: button }).click();
    const { callback } = await followIdpAddress({ page, driver, idpUrl }, from);
    driver.send({ deep_link: callback });
    await driver.waitForJson("the provisioned brain", (m) => m?.event === "auth:personal-account-provisioned", { from });
  };

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: the welcome step's "${w.comingSoon}" pill is as wide as its words`, async () => {
      await page.setViewportSize({ width: 1600, height: 1000 });
      await setLanguage(page, language);
      if (language === "en") {
        await page.goto(`${origin}/`);
        await page.locator("#scope-select").selectOption({ label: "Private" });
        await page.getByTestId("private-activation").getByRole("link", { name: "Set it up with a personal email instead" }).click();
      } else await page.reload();
      // After a reload the onboarding starts over; the same e-mail signs in to the workspace it made.
      await signInWithPersonalEmail(w.email);
      await page.getByRole("heading", { name: w.welcome }).waitFor();
      const pills = page.locator(".choice-card > .badge", { hasText: w.comingSoon });
      await pills.first().waitFor();
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 1000 });
        for (const pill of await pills.all()) {
          const fit = await pill.evaluate((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const s = getComputedStyle(el);
            return {
              pill: el.getBoundingClientRect().width,
              words: range.getBoundingClientRect().width,
              padding: parseFloat(s.paddingLeft) + parseFloat(s.paddingRight),
              card: el.parentElement.getBoundingClientRect().width,
            };
          });
          assert.ok(fit.pill <= fit.words + fit.padding + 2, `the pill is ${fit.pill} px for ${fit.words} px of words`);
          assert.ok(fit.pill < fit.card / 2, `the pill is ${fit.pill} px in a ${fit.card} px card`);
        }
        await page.locator(".choice-grid").screenshot({ path: join(shots, `${language}-${width}-welcome-pills.png`) });
      }
    });
  }

  assert.deepEqual(pageErrors, []);
});
