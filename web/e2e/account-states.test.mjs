// States that agree with themselves, in English then in Spanish, on the programs stand-in
// (VELMORIA_STANDIN_CLI). A tool server stored with a program this computer does not have, which
// the start-up re-spawn could not start, and one added on Connect: each names the missing program
// with Retry and Remove, and keeps saying it after a reload. This computer's own Claude login,
// which its files do not show: a desk run on it works, and Home's "Your AI accounts" and Connect's
// Claude accounts then say one state, also after "Check again". The personal onboarding's Connect
// step shows the services this install cannot sign in to unpicked with their reason, as its
// welcome step does, and after "Continue without connecting" the first brief built on this
// computer tags its observation by where it came from. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { appData, artefacts, grantedProject, prepareRun, shots, viewDevelopmentWorkspace } from "./desk-setup.mjs";
import { SCENARIO, SHOWN, seedFillingBrief, signInWithPersonalEmail } from "./first-brief-setup.mjs";
import { nextAnswer, privateWorkspaceShown, startSignedInApp, stepper } from "./harness.mjs";

const standinHome = join(homedir(), ".velmoria-standin-cli");
const RELIC = "no-such-program-relic"; // stored before launch
const GHOST = "no-such-program-ghost"; // added on the page
const ANSWER = "The folder holds one note, README.md.";
const TASKS = { en: "List the notes in this folder.", es: "Enumera las notas de esta carpeta." };

const PERSONAL_EMAIL = "ana.states@home.example";
// The onboarding's brief, as the first-brief flows build it, and the desk runs' one turn each.
const STATES_SCENARIO = {
  ...SCENARIO,
  rules: [
    ...SCENARIO.rules,
    ...Object.values(TASKS).map((task) => ({
      program: "claude",
      args: ["--max-turns"],
      input: [`*${task}*`],
      values: { answer: JSON.stringify({ final: ANSWER }) },
    })),
  ],
};
const WORDS = {
  en: {
    missing: (p) => `The program ${p} was not found on this computer. Install it, or check the server's command in Connect → Tool servers.`,
    stopped: "Not running", retry: "Retry", remove: "Remove", add: "Add and start",
    task: "Task", account: "Account", folder: "Folder the agent works in", typePath: "Type a path instead", writing: "Writing files",
    commands: "Running commands", start: "Start the run", turn: "Turn", routed: /Working with \S+ on your Claude subscription/,
    chipTitle: "Claude · This computer's own login", linked: "Linked", checkedNow: "Checked just now.", checkAgain: "Check again", check: "Check",
    ambient: "Claude on this computer",
    contradiction: /Needs sign-in|Signed in:|e-mail not known|sign-in to this workspace has ended/,
    welcome: "Pick what to bring in", connectTitle: "Connect your sources", notSetUp: "Its sign-in is not set up on this install yet.",
    connect: "Connect", continue: "Continue", without: "Continue without connecting", reveal: "Show my first brief",
    own: "Your notes", connected: "Connected source", email: "Personal email", emailGo: "Continue with personal email",
  },
  es: {
    missing: (p) => `El programa ${p} no está en este equipo. Instálalo o revisa el comando del servidor en Conectar → Servidores de herramientas.`,
    stopped: "Detenido", retry: "Reintentar", remove: "Quitar", add: "Añadir y arrancar",
    task: "Tarea", account: "Cuenta", folder: "Carpeta en la que trabaja el agente", typePath: "Escribir una ruta", writing: "Escribir archivos",
    commands: "Ejecutar órdenes", start: "Iniciar la ejecución", turn: "Turno", routed: /Trabaja con \S+ en tu suscripción de Claude/,
    chipTitle: "Claude · El inicio de sesión propio de este equipo", linked: "Vinculada", checkedNow: "Comprobado ahora mismo.",
    checkAgain: "Comprobar de nuevo", check: "Comprobar", ambient: "Claude en este equipo",
    contradiction: /Falta iniciar sesión|Sesión iniciada:|correo desconocido|sesión en este espacio terminó/,
    welcome: "Elige qué traer", connectTitle: "Conecta tus fuentes", notSetUp: "Su inicio de sesión aún no está configurado en esta instalación.",
    connect: "Conectar", continue: "Continuar", without: "Continuar sin conectar", reveal: "Ver mi primer informe",
    own: "Tus notas", connected: "Fuente conectada", email: "Correo personal", emailGo: "Continuar con el correo personal",
  },
};
const RAW = /No such file or directory|failed to spawn|mcp error|mcp transport/;
const setLanguage = (page, language) => page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

test("a missing program keeps its reason, an account says one state, the onboarding says why a service is not picked", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(standinHome, { recursive: true });
  writeFileSync(join(standinHome, "scenario.json"), JSON.stringify(STATES_SCENARIO));
  // A server stored on an earlier day whose program is gone: the launch cannot start it.
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(appData, "mcp-servers.json"),
    JSON.stringify({ version: 1, servers: [{ name: "relic", command: RELIC, args: [], env_keys: [] }] }),
  );
  const root = grantedProject(t, "velmoria-account-states-", { "README.md": "A small project.\n" });

  const { page, origin, driver, bridge, pageErrors, idpUrl, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const servers = page.locator("#connect-tool-servers");
  const serverRow = (name) => servers.locator("li.tool-server", { has: page.getByText(name, { exact: true }) });

  /** The row names its program in a sentence, says it is stopped, and offers Retry and Remove. */
  const saysWhy = async (name, program, w) => {
    const row = serverRow(name);
    await row.getByText(w.missing(program), { exact: true }).waitFor();
    await row.getByText(w.stopped, { exact: true }).waitFor();
    await row.getByRole("button", { name: w.retry }).waitFor();
    await row.getByRole("button", { name: w.remove }).waitFor();
    assert.doesNotMatch(await row.innerText(), RAW, "a sentence; the system's words stay folded");
  };

  await step("en: the server the launch could not start names its program; one added now too, also after a reload", async () => {
    await setLanguage(page, "en");
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    await page.reload();
    await saysWhy("relic", RELIC, WORDS.en);
    await servers.locator("#tool-server-name").fill("ghost");
    await servers.locator("#tool-server-command").fill(GHOST);
    await servers.getByRole("button", { name: WORDS.en.add }).click();
    await saysWhy("ghost", GHOST, WORDS.en);
    await page.reload();
    await saysWhy("relic", RELIC, WORDS.en);
    await saysWhy("ghost", GHOST, WORDS.en);
  });

  await step("es: both say why in Spanish after a reload; a retry keeps it; Remove takes them away", async () => {
    await setLanguage(page, "es");
    await page.reload();
    await saysWhy("relic", RELIC, WORDS.es);
    await saysWhy("ghost", GHOST, WORDS.es);
    await page.screenshot({ path: join(shots, "es-tool-servers-reason-kept.png"), fullPage: true });
    await serverRow("relic").getByRole("button", { name: WORDS.es.retry }).click();
    await saysWhy("relic", RELIC, WORDS.es);
    for (const name of ["relic", "ghost"]) {
      await serverRow(name).getByRole("button", { name: WORDS.es.remove }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: WORDS.es.remove }).click();
      await serverRow(name).waitFor({ state: "detached" });
    }
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];

    await step(`${language}: a desk run on this computer's own Claude login works`, async () => {
      await setLanguage(page, language);
      await viewDevelopmentWorkspace(page, origin, "/agents/research/");
      const desk = page.locator(".agent-desk");
      await desk.getByRole("button", { name: w.start }).waitFor();
      // The account the task chooses: with no key here, the router's first choice is the Claude subscription.
      await desk.getByLabel(w.account).selectOption("");
      await desk.getByRole("textbox", { name: w.task }).fill(TASKS[language]);
      if ((await desk.getByLabel(w.folder).count()) === 0) await desk.getByRole("button", { name: w.typePath }).click();
      await desk.getByLabel(w.folder).fill(root);
      await desk.getByLabel(w.writing).selectOption("ask");
      await desk.getByLabel(w.commands).selectOption("off");
      const ended = nextAnswer(page, origin, "agent_run", { timeout: 120_000 });
      ended.catch(() => {}); // awaited below; a failed step must not leave it unhandled
      await desk.getByRole("button", { name: w.start }).click();
      const result = await ended;
      assert.equal(result?.stop_reason, "completed", JSON.stringify(result));
      assert.equal(result.final_answer, ANSWER);
      const turn = page.getByRole("article", { name: new RegExp(`^${w.turn} \\d+$`) }).last();
      await turn.getByText(ANSWER).first().waitFor();
      assert.match(await turn.textContent(), w.routed);
      await turn.scrollIntoViewIfNeeded();
      await turn.screenshot({ path: join(shots, `${language}-desk-run-on-the-subscription.png`) });
    });

    await step(`${language}: Home's accounts say the state the run found, also after Check again`, async () => {
      await page.goto(`${origin}/`);
      const chip = page.getByTestId("linked-claude-default");
      await chip.getByText(w.chipTitle, { exact: true }).waitFor();
      const detail = chip.locator(".list-row-detail");
      assert.equal((await detail.innerText()).trim(), w.linked);
      await page.getByTestId("linked-accounts").screenshot({ path: join(shots, `${language}-home-accounts.png`) });
      const checked = nextAnswer(page, origin, "claude_accounts_refresh");
      await chip.getByRole("button", { name: w.checkAgain }).click();
      assert.equal((await checked).status, "logged_in");
      await chip.getByText(w.checkedNow).waitFor();
      assert.equal((await detail.innerText()).trim(), `${w.linked} · ${w.checkedNow}`);
      // Codex, never signed in here, may say so on its own row: the Claude row says one state.
      assert.doesNotMatch(await chip.innerText(), w.contradiction);
      await page.getByTestId("linked-accounts").screenshot({ path: join(shots, `${language}-home-accounts-checked.png`) });
    });

    await step(`${language}: Connect's Claude accounts say the same, also after Check`, async () => {
      await page.goto(`${origin}/connect/#connect-claude-accounts`);
      const section = page.locator("#connect-claude-accounts");
      const row = section.locator("li.list-row", { hasText: w.ambient });
      await row.locator(".badge-linked", { hasText: w.linked }).waitFor();
      assert.doesNotMatch(await row.innerText(), w.contradiction);
      const checked = nextAnswer(page, origin, "claude_accounts_refresh");
      await row.getByRole("button", { name: w.check, exact: true }).click();
      assert.equal((await checked).status, "logged_in");
      await row.getByRole("status").getByText(w.checkedNow, { exact: true }).waitFor();
      await row.locator(".badge-linked", { hasText: w.linked }).waitFor();
      assert.doesNotMatch(await row.innerText(), w.contradiction);
      await row.screenshot({ path: join(shots, `${language}-connect-claude-checked.png`) });
      const listed = await bridge("claude_accounts_list", { tenantId: "velmoria-dev" });
      assert.equal(listed[0].status, "linked", JSON.stringify(listed));
    });
  }

  /** The personal e-mail way in, from the onboarding's first card to the welcome step. */
  const reachTheWelcomeStep = async (w) => {
    await signInWithPersonalEmail({ page, driver, idpUrl }, PERSONAL_EMAIL, w.email, w.emailGo);
    await page.getByRole("heading", { name: w.welcome }).waitFor();
    await page.getByTestId("source-not-set-up").first().waitFor();
  };

  /** The Connect step: every service is unpicked with its reason and offers no Connect. */
  const connectStepSays = async (language) => {
    const w = WORDS[language];
    await page.getByRole("button", { name: w.continue, exact: true }).click();
    await page.getByRole("heading", { name: w.connectTitle }).waitFor();
    const cards = page.locator(".connect-card");
    const google = cards.filter({ has: page.getByText("Google", { exact: true }) });
    await google.getByText(w.notSetUp).waitFor();
    const boxes = google.getByRole("checkbox");
    assert.equal(await boxes.count(), 3, "Gmail, Calendar and Drive");
    for (let i = 0; i < 3; i += 1) {
      assert.equal(await boxes.nth(i).isChecked(), false, "not shown picked");
      assert.equal(await boxes.nth(i).isDisabled(), true);
    }
    for (let i = 0; i < (await cards.count()); i += 1) {
      const card = cards.nth(i);
      await card.getByText(w.notSetUp).waitFor();
      assert.equal(await card.getByRole("button", { name: w.connect, exact: true }).count(), 0, "no sign-in that can only fail");
    }
    await page.locator("main").screenshot({ path: join(shots, `${language}-onboarding-connect-step.png`) });
  };

  let brain = null;
  await step("en: the onboarding's Connect step shows Google unpicked with its reason", async () => {
    await setLanguage(page, "en");
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Private" });
    await page.getByTestId("private-activation").getByRole("link", { name: "Set it up with a personal email instead" }).click();
    await reachTheWelcomeStep(WORDS.en);
    await connectStepSays("en");
    brain = (await bridge("tenant_list")).find((r) => r.personal_access_mode === "account");
    assert.ok(brain, "the personal workspace");
    await seedFillingBrief(runtimeUrl, brain.tenant_id);
  });

  await step("es: the same in Spanish; on without connecting, the first brief is tagged by where it came from", async () => {
    await setLanguage(page, "es");
    await page.reload();
    // The onboarding starts over; the same e-mail signs in to the workspace it made.
    await reachTheWelcomeStep(WORDS.es);
    await connectStepSays("es");
    await page.getByRole("button", { name: WORDS.es.without }).click();
    await page.getByRole("button", { name: WORDS.es.continue, exact: true }).click();
    const build = page.getByRole("button", { name: "Prepararlo en este equipo" });
    const notNow = page.getByRole("button", { name: "Ahora no" });
    await Promise.race([build.waitFor({ timeout: 60_000 }), notNow.first().waitFor({ timeout: 60_000 })]);
    if (await notNow.count()) await notNow.first().click();
    await build.click();
    const card = page.locator("section.card", { has: page.getByRole("heading", { name: "Tu primer informe" }) });
    const observation = card.getByTestId("observation");
    await observation.getByText(SHOWN).waitFor({ timeout: 120_000 });
    assert.deepEqual(await observation.getByTestId("citation-chip").allInnerTexts(), [WORDS.es.own]);
    assert.doesNotMatch(await card.textContent(), /Fuente conectada/);
    await card.screenshot({ path: join(shots, "es-wizard-first-brief-tag.png") });
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: the first-brief settings tag the observation the same way`, async () => {
      await setLanguage(page, language);
      await page.goto(`${origin}/settings/first-proof/`);
      await page.locator("#scope-select").selectOption(brain.tenant_id);
      await page.locator(".topbar-slot", { hasText: new RegExp(`^${privateWorkspaceShown(brain, language)}$`) }).waitFor();
      const settings = page.getByTestId("first-proof");
      const reveal = settings.getByRole("button", { name: w.reveal });
      await Promise.race([reveal.waitFor(), settings.getByTestId("observation").first().waitFor()]);
      if (await reveal.count()) await reveal.click();
      const observation = settings.getByTestId("observation");
      await observation.getByText(SHOWN).waitFor();
      assert.deepEqual(await observation.getByTestId("citation-chip").allInnerTexts(), [w.own]);
      assert.doesNotMatch(await settings.textContent(), new RegExp(w.connected));
      await settings.screenshot({ path: join(shots, `${language}-settings-first-brief-tag.png`) });
    });
  }

  await setLanguage(page, "en");
  assert.deepEqual(pageErrors, []);
});
