// A desk run while every answer of the workspace's service is 20 s late (`POST /__standin/delay`),
// in English then in Spanish: within a few seconds the running turn says what it waits on and for
// how long, its seconds counting up, never "Working…" alone; and the run ends with the answer or a
// sentence a member can act on (a call that answered too late says the service is slow, never that
// it could not be reached), never a library's words. The models stand-in answers at once.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { test } from "node:test";
import { grantedProject, pinRunsToHostedApi, scriptModel, signedInDesk, viewDevelopmentWorkspace } from "./desk-setup.mjs";
import { nextAnswer } from "./harness.mjs";

const DELAY_MS = 20_000;
const ANSWER = "The project holds one README.";
// What a transfer library or a parser says, which a member must never read.
const RAW = /curl|Failed to connect|Couldn't connect|Timeout was reached|127\.0\.0\.1|runtime (call failed|HTTP error|unreachable|error)|json\.exception/;
const WORDS = {
  en: {
    task: "Task", folder: "Folder the agent works in", typePath: "Type a path instead", start: "Start the run",
    working: "Working…", turn: "Turn", newThread: "New thread", answer: "Answer", summary: "How the run ended", unreachable: /could not reach your workspace's service/i,
    wait: /^(Looking in memory|Waiting for the model|Waiting for your answer|Running a tool: .+) · (\d+) s$/,
  },
  es: {
    task: "Tarea", folder: "Carpeta en la que trabaja el agente", typePath: "Escribir una ruta", start: "Iniciar la ejecución",
    working: "Trabajando…", turn: "Turno", newThread: "Nuevo hilo", answer: "Respuesta", summary: "Cómo terminó la ejecución", unreachable: /no pudo contactar con el servicio/i,
    wait: /^(Buscando en la memoria|Esperando al modelo|Esperando tu respuesta|Usando una herramienta: .+) · (\d+) s$/,
  },
};

test("a run on a 20 s slow service says what it waits on, counting, and ends with an answer or a sentence", async (t) => {
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const { page, origin, pageErrors, runtimeUrl, modelsUrl, step } = await signedInDesk(t, { models: true });
  await page.setViewportSize({ width: 1280, height: 800 });
  await pinRunsToHostedApi(page, origin, "sk-e2e-slow-service");
  const root = grantedProject(t, "velmoria-slow-run-", { "README.md": "A small project.\n" });
  const delay = async (ms) => {
    const reply = await fetch(`${runtimeUrl}/__standin/delay`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ ms }),
    });
    assert.equal(reply.status, 200, "the runtime stand-in takes the delay");
  };
  t.after(() => delay(0).catch(() => {}));

  await step("views the development workspace", () => viewDevelopmentWorkspace(page, origin));

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: the running turn says what it waits on within a few seconds and counts up`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/agents/research`);
      await page.getByRole("button", { name: w.start }).waitFor();
      // Loading the desk's own address again is a reload, which brings back the thread open before
      // it: this run starts a thread of its own.
      const fresh = page.getByRole("button", { name: w.newThread });
      if (await fresh.count()) await fresh.click();
      await page.getByRole("textbox", { name: w.task }).fill(language === "en" ? "What does this project hold?" : "¿Qué contiene este proyecto?");
      if ((await page.getByLabel(w.folder).count()) === 0) await page.getByRole("button", { name: w.typePath }).click();
      await page.getByLabel(w.folder).fill(root);
      await scriptModel(modelsUrl, { thought: "answering", final: ANSWER });
      // Every answer of the service is late from here on; the page itself has loaded.
      await delay(DELAY_MS);
      const ended = nextAnswer(page, origin, "agent_run", { timeout: 240_000 });
      ended.catch(() => {}); // awaited below; a failed step must not leave it unhandled
      const clicked = Date.now();
      await page.getByRole("button", { name: w.start }).click();

      const turn = page.getByRole("article", { name: `${w.turn} 1` });
      const wait = turn.locator(".agent-wait");
      await wait.waitFor({ timeout: 5_000 });
      assert.ok(Date.now() - clicked < 5_000, "the line came within a few seconds");
      // Watched for a while: the line stands under "Working…" whenever the turn runs, and a wait on
      // one step counts its seconds up.
      const seen = [];
      for (let i = 0; i < 8; i++) {
        const live = await turn.locator(".agent-live").count();
        if (live === 0) break;
        const text = (await wait.textContent({ timeout: 1_000 }).catch(() => null))?.trim() ?? null;
        assert.ok(text !== null, `"${w.working}" is never alone: ${await turn.innerText()}`);
        const read = text.match(w.wait);
        assert.ok(read, `the line names what it waits on and for how long: "${text}"`);
        seen.push({ what: read[1], seconds: Number(read[2]) });
        await page.waitForTimeout(1_000);
      }
      assert.ok(seen.length >= 3, `the run was seen waiting: ${JSON.stringify(seen)}`);
      const counted = seen.some((s, i) => i > 0 && s.what === seen[i - 1].what && s.seconds > seen[i - 1].seconds);
      assert.ok(counted, `the seconds count up: ${JSON.stringify(seen)}`);

      const result = await ended;
      assert.ok(result, "the run answered");
      const shown = await turn.innerText();
      if (result.stop_reason === "completed") {
        assert.equal(result.final_answer, ANSWER, JSON.stringify(result));
        await turn.getByLabel(w.answer).getByText(ANSWER).waitFor();
      } else {
        assert.ok(typeof result.stop_detail === "string" && result.stop_detail.trim() !== "", `a sentence ends it: ${JSON.stringify(result)}`);
        const summary = turn.getByRole("region", { name: w.summary });
        await summary.waitFor();
        const said = await summary.innerText();
        assert.ok(said.trim().length > 20, "the turn says how it ended in words");
        // The service answered, only late: it is slow, not out of reach.
        assert.doesNotMatch(said, w.unreachable, "a slow service is not said to be out of reach");
        assert.doesNotMatch(await page.getByTestId("thread-status").first().innerText(), w.unreachable, "nor in the thread list");
      }
      await turn.locator(".agent-live").waitFor({ state: "detached" });
      assert.doesNotMatch(shown, RAW, "no library words");
      assert.doesNotMatch(await turn.innerText(), RAW, "no library words once it ended");
      await delay(0);
    });
  }

  assert.deepEqual(pageErrors, []);
});
