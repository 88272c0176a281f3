// The words a new member reads, in English and then in Spanish, with no English left on the Spanish
// pages, no literal back-quotes and no raw key: a desk run the model's billing stops and one whose
// tool could not run end with their sentences (the tool's name as code) and nothing English folded
// under them; an answer that writes a sign-in form in prose shows the form as text; the Master
// session card shows that answer formatted, its command as code; the built-in saved setups are named
// in the page's language; Connect says where Granola's, Linear's and the advanced set-up's keys go in
// the member's words and the routing policy in words; the engineering desk's guard that records runs
// is named for what it does; the activity log's saved copy says where it went; the Spanish sales
// page calls the desk "mesa" only; and the personal onboarding's welcome step names its sources.
// Started by run.sh with this file's name (the models stand-in plays the runs).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { grantedProject, pinRunsToHostedApi, prepareRun, shots, artefacts } from "./desk-setup.mjs";
import { followIdpAddress, nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const WORKSPACE = "Velmoria Development";
const PERSONAL_EMAIL = "ana.words@home.example";
const BILLING = "Your credit balance is too low to access the Anthropic API. Please go to Plans & Billing to upgrade or purchase credits.";
const NOT_RUN_MARKUP =
  'Done. <function_calls><invoke name="write_file"><parameter name="path">notes/x.md</parameter>' +
  '<parameter name="content">summary</parameter></invoke></function_calls> The file notes/x.md now holds your summary.';
const FORM_ANSWER =
  "I ran `cat velmoria-demo-notes.md` first. A sign-in form is just <form action=\"/login\"><input name=\"email\"> Sign in</form> in the page; the browser posts it to /login.";
const FORM_SHOWN = 'A sign-in form is just <form action="/login"><input name="email"> Sign in</form> in the page; the browser posts it to /login.';

const WORDS = {
  en: {
    task: "Task",
    folder: "Folder the agent works in",
    typePath: "Type a path instead",
    start: "Start the run",
    newThread: "New thread",
    summary: "How the run ended",
    answer: "Answer",
    billing: "Claude cannot answer: the account's credit balance is too low.",
    notRun: "I could not run the write_file tool, so I have no results to report.",
    finished: "Finished.",
    lastAnswer: "Latest answer",
    presets: ["Assistant", "Researcher", "Writer", "Analyst"],
    linkGranola: "Link Granola",
    granolaHint: "The key goes once to your workspace's service and is not kept here.",
    linear: "Your workspace's service seals the key; only a masked form comes back.",
    advanced: "Secrets go once to your workspace's service and are never shown again.",
    policy: "Standard policy",
    guards: "Guard chain",
    recording: "Run recording · off · built in",
    recordingSays: "Off for this workspace. When on, it writes every run to this workspace's activity log.",
    saveJson: "Save a copy (JSON)",
    saved: (name) => `Saved to your Downloads folder as ${name}.`,
    welcome: "Pick what to bring in",
    sources: ["Gmail", "Google Calendar", "Notion", "Google Drive", "Zoom", "iMessage", "Voice Notes"],
    personalEmail: ["Personal email", "Continue with personal email"],
  },
  es: {
    task: "Tarea",
    folder: "Carpeta en la que trabaja el agente",
    typePath: "Escribir una ruta",
    start: "Iniciar la ejecución",
    newThread: "Nuevo hilo",
    summary: "Cómo terminó la ejecución",
    answer: "Respuesta",
    billing: "Claude no puede responder: el saldo de crédito de la cuenta es demasiado bajo.",
    notRun: "No pude ejecutar la herramienta «write_file», así que no tengo resultados que darte.",
    finished: "Terminada.",
    lastAnswer: "Última respuesta",
    presets: ["Asistente", "Investigador", "Redactor", "Analista"],
    linkGranola: "Vincular Granola",
    granolaHint: "La clave va una vez al servicio de tu espacio de trabajo y no se guarda aquí.",
    linear: "El servicio de tu espacio sella la clave; solo vuelve una forma enmascarada.",
    advanced: "Los secretos van una vez al servicio de tu espacio y no se vuelven a mostrar.",
    policy: "Política estándar",
    guards: "Cadena de guardas",
    recording: "Registro de ejecuciones · inactiva · integrada",
    recordingSays: "Inactiva en este espacio. Cuando está activa, anota cada ejecución en el registro de actividad de este espacio.",
    saveJson: "Guardar una copia (JSON)",
    saved: (name) => `Se guardó en tu carpeta de Descargas como ${name}.`,
    welcome: "Elige qué traer",
    sources: ["Gmail", "Google Calendar", "Notion", "Google Drive", "Zoom", "iMessage", "Notas de voz"],
    personalEmail: ["Correo personal", "Continuar con el correo personal"],
  },
};

// English a Spanish page must not show: the system's words, sentences and names of the fault.
const ENGLISH = /\b(the|and|your|cannot|could not|Saved|Policy|runtime|Writes|Details|Assistant|Researcher|Writer|Analyst|Voice Notes|Gpt large)\b/;
// A raw key: a snake_case word, or a policy's bare label.
const RAW_KEY = /\b[a-z]+_[a-z_]+\b|: default\b/;

/**
 * Holds that `text`, shown on a page in `language`, has no back-quote, no raw key, and in Spanish no
 * English. A name shown as a name (a tool's, in quotes or as code, listed in `names`) is no raw key.
 */
function readsClean(text, language, what, names = []) {
  assert.equal(text.includes("`"), false, `${what}: no literal back-quote in\n${text}`);
  const words = names.reduce((rest, name) => rest.replaceAll(name, ""), text.replace(/«[^»]*»/g, ""));
  assert.doesNotMatch(words, RAW_KEY, `${what}: no raw key in\n${text}`);
  if (language === "es") assert.doesNotMatch(words, ENGLISH, `${what}: no English on the Spanish page in\n${text}`);
}

const setLanguage = (page, language) => page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

test("a new member reads every state in English and in Spanish, with no English, back-quote or raw key left", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = grantedProject(t, "velmoria-words-", { "README.md": "A small project.\n" });
  const { page, origin, driver, bridge, pageErrors, modelsUrl, idpUrl } = await startSignedInApp(t, artefacts, { models: true });
  await pinRunsToHostedApi(page, origin, "sk-e2e-words");
  await page.setViewportSize({ width: 1280, height: 900 });
  const step = stepper(t, page, shots);

  const answerNext = async (body) => {
    const reply = await fetch(`${modelsUrl}/__standin/answers`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ provider: "anthropic", times: 1, ...body }),
    });
    assert.equal(reply.status, 200, "the models stand-in takes the answer");
  };

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: WORKSPACE });
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    const summary = () => page.getByRole("region", { name: w.summary }).last();
    const run = async (task) => {
      const fresh = page.getByRole("button", { name: w.newThread });
      if ((await fresh.count()) > 0) await fresh.click();
      await page.getByRole("textbox", { name: w.task }).fill(task);
      if ((await page.getByLabel(w.folder).count()) === 0) await page.getByRole("button", { name: w.typePath }).click();
      await page.getByLabel(w.folder).fill(root);
      const ended = nextAnswer(page, origin, "agent_run");
      ended.catch(() => {});
      await page.getByRole("button", { name: w.start }).click();
      return ended;
    };

    await step(`${language}: a run the model's billing stopped ends with its sentence, nothing folded under it`, async () => {
      await setLanguage(page, language);
      await page.goto(`${origin}/agents/research`);
      await answerNext({ status: 400, text: BILLING });
      const result = await run(`Summarise the project (${language}).`);
      assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
      await summary().getByText(w.billing, { exact: false }).waitFor();
      assert.equal(await summary().locator("details").count(), 0, "no details repeat the sentence");
      readsClean(await summary().innerText(), language, "the billing ending");
      await summary().screenshot({ path: join(shots, `${language}-ending-billing.png`) });
    });

    await step(`${language}: a run whose tool could not run names the tool as code, never in back-quotes`, async () => {
      await answerNext({ text: NOT_RUN_MARKUP });
      await answerNext({ text: NOT_RUN_MARKUP });
      const result = await run(`Summarise the README into notes/x.md (${language}).`);
      assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
      assert.match(result.stop_detail, /`write_file`/, "the back end's own sentence quotes the tool");
      await summary().getByText(w.notRun, { exact: false }).waitFor();
      if (language === "en") assert.equal(await summary().locator("code").first().innerText(), "write_file");
      assert.equal(await summary().locator("details").count(), 0, "no details repeat the sentence");
      // In English the tool is named as code; in Spanish in quotes.
      const named = language === "en" ? await summary().locator("code").allInnerTexts() : [];
      readsClean(await summary().innerText(), language, "the could-not-run ending", named);
      await summary().screenshot({ path: join(shots, `${language}-ending-could-not-run.png`) });
    });

    await step(`${language}: an answer that writes a sign-in form in prose shows the form as text`, async () => {
      await answerNext({ text: JSON.stringify({ thought: "answering", final: FORM_ANSWER }) });
      const result = await run(`How does a sign-in form post (${language})?`);
      assert.equal(result.stop_reason, "completed", JSON.stringify(result));
      const answer = page.getByRole("article").last().getByLabel(w.answer);
      await answer.getByText(FORM_SHOWN, { exact: false }).waitFor();
      assert.equal(await answer.locator("form, input, button").count(), 0, "the markup is never live");
      assert.equal(await answer.locator("code").first().innerText(), "cat velmoria-demo-notes.md");
      await summary().getByText(w.finished).waitFor();
      readsClean(await summary().innerText(), language, "the finished ending");
      await page.getByRole("article").last().screenshot({ path: join(shots, `${language}-answer-with-form.png`) });
    });

    await step(`${language}: the Master session card shows the latest answer formatted, its command as code`, async () => {
      await page.goto(`${origin}/master/`);
      const latest = page.getByLabel(w.lastAnswer).filter({ hasText: "velmoria-demo-notes.md" }).first();
      await latest.waitFor();
      assert.equal(await latest.locator("code").first().innerText(), "cat velmoria-demo-notes.md");
      assert.equal((await latest.innerText()).includes("`"), false, "no literal back-quote on the card");
      assert.equal(await latest.locator("form, input").count(), 0);
      const card = page.getByTestId("session").filter({ has: latest }).first();
      const chrome = (await card.innerText()).replace(await latest.innerText(), "").replace(/How does a sign-in form post \((en|es)\)\?/g, "");
      readsClean(chrome, language, "the session card");
      await card.screenshot({ path: join(shots, `${language}-master-session.png`) });
    });

    await step(`${language}: the built-in saved setups are named in the page's language`, async () => {
      await page.goto(`${origin}/settings/#settings-presets`);
      const presets = page.locator("#settings-presets");
      await presets.locator("[data-preset-id]").first().waitFor();
      const titles = await presets.locator(".list-row-title").allInnerTexts();
      assert.deepEqual(titles.slice(0, 4), w.presets);
      const text = await presets.innerText();
      assert.doesNotMatch(text, /Gpt large/);
      readsClean(text.replace(/\{\{[^}]*\}\}/g, ""), language, "the saved setups");
      await presets.screenshot({ path: join(shots, `${language}-presets.png`) });
    });

    await step(`${language}: Connect says where keys go in the member's words, and the policy in words`, async () => {
      await page.goto(`${origin}/connect/#connect-own-calls`);
      const granola = page.locator("#connect-own-calls").getByRole("form", { name: w.linkGranola });
      await granola.getByText(w.granolaHint).waitFor();
      await granola.screenshot({ path: join(shots, `${language}-link-granola.png`) });
      const linear = page.locator("#connect-linear");
      await linear.getByText(w.linear, { exact: false }).waitFor();
      await linear.screenshot({ path: join(shots, `${language}-linear.png`) });
      for (const card of [granola, linear]) readsClean(await card.innerText(), language, "a key's card");

      await page.goto(`${origin}/connect/#connect-advanced`);
      const advanced = page.locator("#connect-advanced");
      await advanced.getByText(w.advanced, { exact: false }).waitFor();
      assert.doesNotMatch(await advanced.innerText(), /\bruntime\b/i);
      await advanced.screenshot({ path: join(shots, `${language}-advanced.png`) });

      await page.goto(`${origin}/connect/#connect-inference-pool`);
      const pool = page.locator("#connect-inference-pool");
      await pool.getByText(w.policy, { exact: false }).waitFor();
      readsClean(await pool.locator("p", { hasText: w.policy }).innerText(), language, "the policy line");
      await pool.screenshot({ path: join(shots, `${language}-inference-pool.png`) });
    });

    await step(`${language}: the engineering desk names the guard that records runs for what it does`, async () => {
      await page.goto(`${origin}/agents/engineering/`);
      const guards = page.getByRole("list", { name: w.guards });
      const row = guards.getByRole("listitem").filter({ hasText: w.recording });
      await row.waitFor();
      assert.equal(await row.locator(".muted").innerText(), w.recordingSays);
      readsClean(await guards.innerText(), language, "the guard chain");
      await guards.screenshot({ path: join(shots, `${language}-guard-rows.png`) });
    });

    await step(`${language}: the activity log's saved copy says where it went`, async () => {
      await page.goto(`${origin}/settings/audit/`);
      const written = nextAnswer(page, origin, "save_copy_to_downloads");
      await page.getByRole("button", { name: w.saveJson }).click();
      const name = await written;
      assert.ok(existsSync(join(homedir(), "Downloads", name)), `${name} is in the Downloads folder`);
      const said = page.getByText(w.saved(name));
      await said.waitFor();
      readsClean((await said.innerText()).replace(name, ""), language, "the saved sentence");
      await said.locator("xpath=..").screenshot({ path: join(shots, `${language}-activity-log-saved.png`) });
    });
  }

  await step("es: the sales page calls the desk “mesa”, never “escritorio”", async () => {
    await page.goto(`${origin}/agents/sales/`);
    await page.locator(".crm-canvas").waitFor();
    await page.getByRole("textbox", { name: "Tarea" }).waitFor();
    const text = await page.locator("body").innerText();
    assert.match(text, /mesa/i);
    assert.doesNotMatch(text, /escritorio/i);
    await page.screenshot({ path: join(shots, "es-sales-page.png"), fullPage: true });
  });

  /** The personal e-mail way in to the onboarding's welcome step. */
  const toWelcome = async (language) => {
    const [field, button] = WORDS[language].personalEmail;
    await page.getByLabel(field).fill(PERSONAL_EMAIL);
    const from = driver.lines.length;
    await page.getByRole("button", { name: button }).click();
    const { callback } = await followIdpAddress({ page, driver, idpUrl }, from);
    driver.send({ deep_link: callback });
    await driver.waitForJson("the provisioned brain", (m) => m?.event === "auth:personal-account-provisioned", { from });
    await page.getByRole("heading", { name: WORDS[language].welcome }).waitFor();
  };
  const welcomeNames = async (language) => {
    const names = await page.locator(".choice-card strong").allInnerTexts();
    assert.deepEqual(names, WORDS[language].sources);
    readsClean(await page.locator(".choice-grid").innerText(), language, "the welcome step");
    await page.locator(".choice-grid").screenshot({ path: join(shots, `${language}-welcome-sources.png`) });
  };

  await step("en: the welcome step names its sources", async () => {
    await setLanguage(page, "en");
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Private" });
    await page.getByTestId("private-activation").getByRole("link", { name: "Set it up with a personal email instead" }).click();
    await toWelcome("en");
    await welcomeNames("en");
  });

  await step("es: the welcome step names its sources in Spanish", async () => {
    await setLanguage(page, "es");
    await page.reload();
    await toWelcome("es");
    await welcomeNames("es");
    assert.ok((await bridge("tenant_list")).length > 0);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
