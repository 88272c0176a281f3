// The desk pages the last commands reached, as a new member reads them, in English then in Spanish:
// the engineering canvas's guard chain in compact rows under their names; the roadmap canvas files a
// wish, whose notice goes once the wish is opened, the opened card titled by the wish and no shipping
// offered before a build has run; the sales desk's calls tab with the desk off says why beside its
// event references and reads them again once turned on from there; a Granola call account's consent
// reads as a sentence; the Granola sign-in's closing page speaks the browser's language. Started by
// run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { standinControl } from "./desk-setup.mjs";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const GENERIC = /could not be done just now|no se pudo hacer/;

const WORDS = {
  en: {
    guards: "Guard chain",
    masking: "Personal data masking",
    toBuild: "Wishes ready to build",
    toTriage: "Wishes waiting for triage",
    fileWish: "File a wish",
    composeLabel: "What do you wish Velmoria could do?",
    send: "File it",
    filed: "Your wish was filed.",
    open: "Open",
    ship: "Ship this build's changes",
    wish: "Show the roadmap's due dates on Home",
    callsTab: "Calls",
    off: "The sales desk is not turned on for this workspace yet.",
    turnOn: "Turn on the sales desk",
    refs: "Client event references",
    sources: "Where your calls come from",
    linkGranola: "Link Granola",
    labelField: "Name for this account",
    keyField: "Granola API key",
    offerMain: "Consent for clients and linked events",
    grant: "Give consent",
    consented: "You gave consent for clients and linked events.",
    connectGranola: /^Connect (another Granola account|Granola)$/,
    acceptLanguage: "en-US,en;q=0.9",
    handback: "Connected to Velmoria. You can close this tab.",
  },
  es: {
    guards: "Cadena de guardas",
    masking: "Enmascarado de datos personales",
    toBuild: "Deseos listos para construir",
    toTriage: "Deseos por clasificar",
    fileWish: "Pedir un deseo",
    composeLabel: "¿Qué te gustaría que Velmoria pudiera hacer?",
    send: "Enviar",
    filed: "Tu deseo se ha registrado.",
    open: "Abrir",
    ship: "Publicar los cambios de esta construcción",
    wish: "Mostrar en Inicio las fechas del plan",
    callsTab: "Llamadas",
    off: "La mesa de ventas aún no está activada en este espacio.",
    turnOn: "Activar la mesa de ventas",
    refs: "Referencias de eventos del cliente",
    sources: "De dónde vienen tus llamadas",
    linkGranola: "Vincular Granola",
    labelField: "Nombre para esta cuenta",
    keyField: "Clave de API de Granola",
    offerMain: "Consentimiento para clientes y eventos vinculados",
    grant: "Dar consentimiento",
    consented: "Diste tu consentimiento para clientes y eventos vinculados.",
    connectGranola: /^Conectar (otra cuenta de )?Granola$/,
    acceptLanguage: "es-ES,es;q=0.9,en;q=0.8",
    handback: "Conectado a Velmoria. Puedes cerrar esta pestaña.",
  },
};

/** The member the runtime saw on the page's last sales read. */
async function salesMember(runtimeUrl) {
  const seen = await standinControl(runtimeUrl, `requests?path=${encodeURIComponent("/sales/snapshot")}`);
  assert.ok(seen.length > 0, "the page read the sales desk");
  const authorization = (seen.at(-1).headers ?? []).find(([name]) => name.toLowerCase() === "authorization")?.[1];
  return JSON.parse(Buffer.from(authorization.slice("Bearer ".length).split(".")[1], "base64url").toString("utf8")).sub;
}

test("Desk pages read as a new member: guard rows, the roadmap's wish, the calls tab with the desk off, consent and the Granola hand-back", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, driver, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts, { granolaNotes: true });
  const step = stepper(t, page, shots);
  let tenant = null;

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant);
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: the guard chain lists each guard in a compact row under its name`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/agents/engineering/`);
      const guards = page.getByRole("list", { name: w.guards });
      await guards.locator("li").first().waitFor();
      assert.match(await guards.textContent(), new RegExp(w.masking));
      assert.doesNotMatch(await guards.textContent(), /Pii redaction|pii_redaction/i);
      for (const row of await guards.locator("li").all()) {
        const box = await row.boundingBox();
        assert.ok(box.height < 90, `a guard row is ${box.height} px tall`);
        const title = await row.locator("strong").boundingBox();
        assert.ok(title.height < 40, `a guard's name is ${title.height} px tall`);
      }
      await guards.screenshot({ path: join(shots, `${language}-guard-chain.png`) });
    });

    await step(`${language}: a wish filed on the roadmap opens titled by its words, its notice gone, no shipping yet`, async () => {
      await page.goto(`${origin}/agents/orlu/`);
      const wishes = page.getByRole("region", { name: w.toBuild });
      await wishes.getByRole("button", { name: w.fileWish }).click();
      await wishes.getByLabel(w.composeLabel).fill(w.wish);
      await wishes.getByRole("button", { name: w.send }).click();
      await wishes.getByText(w.filed).waitFor();
      const waiting = wishes.getByRole("list", { name: w.toTriage }).getByRole("listitem").filter({ hasText: w.wish });
      await waiting.getByRole("button", { name: w.open }).click();
      const card = wishes.locator(".card", { has: page.getByRole("heading", { level: 2, name: w.wish }) });
      await card.waitFor();
      assert.equal(await wishes.getByText(w.filed).count(), 0, "the filed notice went once the wish was opened");
      assert.equal(await wishes.getByRole("heading", { level: 2, name: w.open, exact: true }).count(), 0);
      assert.equal(await page.getByText(w.ship).count(), 0, "nothing to ship before a build");
      await card.screenshot({ path: join(shots, `${language}-opened-wish.png`) });
    });

    await step(`${language}: the calls tab says the desk is off beside its event references, and reads them once it is on`, async () => {
      await page.goto(`${origin}/agents/sales/`);
      const canvas = page.locator(".crm-canvas");
      await canvas.getByRole("tab", { name: w.callsTab, exact: true }).waitFor();
      await canvas.locator("li.deal-card, .deal-board").first().waitFor();
      await standinControl(runtimeUrl, "sales/seed", {
        tenant,
        pack_active: false,
        admins: [await salesMember(runtimeUrl)],
        accounts: [{ slug: `harbor-${language}`, name: `Harborline ${language}`, size: "smb" }],
      });
      await page.reload();
      await canvas.getByRole("tab", { name: w.callsTab, exact: true }).click();
      const refs = canvas.getByRole("region", { name: w.refs });
      await refs.getByText(w.off).waitFor();
      assert.equal(await refs.getByText(w.off).count(), 1);
      assert.doesNotMatch(await refs.textContent(), GENERIC);
      await refs.screenshot({ path: join(shots, `${language}-calls-tab-desk-off.png`) });
      await refs.getByRole("button", { name: w.turnOn }).click();
      await refs.getByRole("radio").first().waitFor();
      assert.equal(await refs.getByText(w.off).count(), 0);
      assert.doesNotMatch(await refs.textContent(), GENERIC);
    });

    await step(`${language}: a Granola call account's consent reads as a sentence`, async () => {
      const calls = page.getByRole("region", { name: w.sources });
      const name = `Notes ${language}`;
      const form = calls.getByRole("form", { name: w.linkGranola });
      await form.getByLabel(w.labelField).fill(name);
      await form.getByLabel(w.keyField).fill(`grn_e2e_deskpages_${language}_5c1d`);
      await form.getByRole("button", { name: w.linkGranola }).click();
      const account = calls.getByRole("listitem", { name: `Granola · ${name}` });
      await account.getByRole("group", { name: w.offerMain }).getByRole("button", { name: w.grant }).click();
      await account.getByText(w.consented).waitFor();
      assert.doesNotMatch(await account.textContent(), /quorvel_|_v\d\b/);
      await account.screenshot({ path: join(shots, `${language}-consent-given.png`) });
    });

    await step(`${language}: the Granola sign-in's closing page speaks the browser's language`, async () => {
      const granola = page.locator("#connect-granola-agents");
      const from = driver.lines.length;
      await granola.getByRole("button", { name: w.connectGranola }).first().click();
      const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", { from });
      const tab = await page.context().newPage();
      // The member's browser in their language: the issuer's hand-back is opened as its own
      // navigation, so it carries the browser's Accept-Language.
      let callback = null;
      await tab.route(/\/authorize\?/, async (route) => {
        const reply = await route.fetch({ maxRedirects: 0 });
        // The issuer's consent page carries the hand-back address it continues to once allowed.
        const next = new URL(reply.headers().location, route.request().url());
        callback = next.searchParams.get("continue") ?? next.href;
        await route.fulfill({ status: 200, contentType: "text/plain", body: "" });
      });
      await tab.route(/^http:\/\/127\.0\.0\.1:\d+\/oauth\/callback/, (route) =>
        route.continue({ headers: { ...route.request().headers(), "accept-language": w.acceptLanguage } }),
      );
      await tab.goto(opened.open_url);
      assert.ok(callback, "the issuer handed back to the app");
      const returned = await tab.goto(callback);
      assert.equal(await returned.text(), w.handback);
      await tab.screenshot({ path: join(shots, `${language}-granola-handback.png`) });
      await tab.close();
    });
  }

  assert.deepEqual(pageErrors, []);
});
