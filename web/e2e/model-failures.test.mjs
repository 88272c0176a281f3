// A model that fails on a desk run reads as a sentence with its way forward, in English and in
// Spanish: the models stand-in answers a run's first call with an expired sign-in (401,
// "authentication_error") and the next run's with an overload (529, "overloaded_error"). Neither
// the provider's JSON, its status, its error words nor an account slot reaches the page.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pinRunsToHostedApi, seedGrant } from "./desk-setup.mjs";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const WORKSPACE = "Velmoria Development";
const PINNED = {
  en: "this run was pinned to Claude, so it did not fall back to another provider.",
  es: "Esta ejecución estaba fijada a Claude, así que no pasó a otro proveedor.",
};
const FAILURES = [
  {
    name: "an expired sign-in",
    task: "Summarise the project.",
    status: 401,
    said: "OAuth token has expired. Please obtain a new token or refresh your existing token.",
    en: "This workspace's Claude API key was refused. Add a new one to continue.",
    es: "Se rechazó la clave de API de Claude de este espacio de trabajo. Añade una nueva para continuar.",
  },
  {
    name: "an overloaded model",
    task: "List the open questions.",
    status: 529,
    said: "Overloaded",
    en: "Claude is overloaded right now. Try again in a minute, or choose another model.",
    es: "Claude está saturado ahora mismo. Vuelve a intentarlo en un minuto o elige otro modelo.",
  },
];
// The provider's own words and marks, which a member must never read.
const RAW = /\{|\}|authentication_error|overloaded_error|"type"|\b(401|529)\b|API Error|"default"|non-2xx|rotate to next/;

test("a model's expired sign-in and overload read as sentences in English and Spanish", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-model-failures-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  seedGrant(root);

  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  // As in the desk's run flow: the request goes to the hosted API the stand-in plays.
  await pinRunsToHostedApi(page, origin, "sk-e2e-run");
  const step = stepper(t, page, shots);
  const summary = () => page.getByRole("region", { name: "How the run ended" });
  const failWith = async (status, text) => {
    const reply = await fetch(`${modelsUrl}/__standin/answers`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ provider: "anthropic", text, status, times: 1 }),
    });
    assert.equal(reply.status, 200, "the models stand-in takes the failure");
  };
  const runOnce = async (task) => {
    await page.getByRole("textbox", { name: "Task" }).fill(task);
    if ((await page.getByLabel("Folder the agent works in").count()) === 0) await page.getByRole("button", { name: "Type a path instead" }).click();
    await page.getByLabel("Folder the agent works in").fill(root);
    const ended = nextAnswer(page, origin, "agent_run");
    await page.getByRole("button", { name: "Start the run" }).click();
    return ended;
  };

  // In a workspace, where a desk keeps its threads.
  await page.locator("#scope-select").selectOption({ label: WORKSPACE });
  await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
  await page.goto(`${origin}/agents/research`);
  for (const failure of FAILURES) {
    await step(`${failure.name} ends the run with its sentence`, async () => {
      const newThread = page.getByRole("button", { name: "New thread" });
      if ((await newThread.count()) > 0) await newThread.click();
      await failWith(failure.status, failure.said);
      const result = await runOnce(failure.task);
      assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
      assert.equal(result.stop_detail, `${PINNED.en} ${failure.en}`);
      await summary().getByText(failure.en, { exact: false }).waitFor();
      const shown = await summary().innerText();
      assert.doesNotMatch(shown, RAW, `how the run ended shows no provider text:\n${shown}`);
    });
  }

  await step("in Spanish each kept run says it in Spanish", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es")));
    for (const failure of FAILURES) {
      await page.goto(`${origin}/agents/research`);
      await page.getByRole("button", { name: `Abrir el hilo «${failure.task}»` }).click();
      const turn = page.getByRole("article", { name: "Turno 1" });
      await turn.getByText(`${PINNED.es} ${failure.es}`).waitFor();
      const shown = await turn.innerText();
      assert.doesNotMatch(shown, RAW, `the Spanish turn shows no provider text:\n${shown}`);
      assert.equal(shown.includes(failure.en), false, "the English sentence is not shown");
    }
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
