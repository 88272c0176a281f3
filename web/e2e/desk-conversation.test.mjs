// A desk's thread read as a conversation, in English then in Spanish: arriving by the palette puts
// the keyboard in the task, and a skip link leads there from the top of the page; a thread of three
// turns whose first answer holds a code block, each newest answer inside the 1280×800 window when it
// comes, the third request (and the prompt the models stand-in received) carrying the two questions
// asked before; the fold says in words what the first turn did and the count is said once; a write
// waits on a card that shows the file's text with the raw input closed, in view, and Escape stops
// the run with nothing written. Screenshots of the thread, the card and the stopped run are kept.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { modelPrompts, pinRunsToHostedApi, scriptModel, seedGrant } from "./desk-setup.mjs";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const README = "# Harbour\nA small tool.\nIt counts lines.\n";
const NOTES = "# Notes\nShip on Friday.\nTell Ana.\n";

const WORDS = {
  en: {
    skip: "Skip to the task",
    route: "Working with sonnet on an Anthropic API key",
    task: "Task",
    folder: "Folder the agent works in",
    typePath: "Type a path instead",
    write: "Writing files",
    exec: "Running commands",
    newThread: "New thread",
    thread: "This thread",
    turn: (n) => `Turn ${n}`,
    answer: "Answer",
    steps: "Steps",
    summary: "How the run ended",
    stepsTaken: (n) => `${n} steps`,
    fold: "Read README.md, listed the folder",
    card: "The agent asks before it goes on",
    fileText: "The file's text",
    rawInput: "The exact input it sent",
    stopKey: "Esc also stops the run.",
    stopped: "Stopped at your request.",
    questions: ["How do I count the lines of the readme?", "And the second file?", "Which of the two is longer?"],
    answers: ["Run this in the folder:\n\n```sh\nwc -l README.md\n```\n\nIt prints the count.", "There is no second file yet.", "README.md, as it is the only one."],
    writeTask: "Write the notes for Friday.",
  },
  es: {
    skip: "Saltar a la tarea",
    route: "Trabaja con sonnet en una clave de la API de Anthropic",
    task: "Tarea",
    folder: "Carpeta en la que trabaja el agente",
    typePath: "Escribir una ruta",
    write: "Escribir archivos",
    exec: "Ejecutar órdenes",
    newThread: "Nuevo hilo",
    thread: "Este hilo",
    turn: (n) => `Turno ${n}`,
    answer: "Respuesta",
    steps: "Pasos",
    summary: "Cómo terminó la ejecución",
    stepsTaken: (n) => `${n} pasos`,
    fold: "Leyó README.md, listó la carpeta",
    card: "El agente pregunta antes de seguir",
    fileText: "El texto del archivo",
    rawInput: "La entrada exacta que envió",
    stopKey: "Esc también detiene la ejecución.",
    stopped: "Detenida a petición tuya.",
    questions: ["¿Cómo cuento las líneas del léame?", "¿Y el segundo archivo?", "¿Cuál de los dos es más largo?"],
    answers: ["Ejecuta esto en la carpeta:\n\n```sh\nwc -l README.md\n```\n\nMuestra la cuenta.", "Todavía no hay un segundo archivo.", "README.md, porque es el único."],
    writeTask: "Escribe las notas del viernes.",
  },
};

/** Where `locator` stands in the window: wholly inside it, or how far out. */
async function placeInWindow(locator) {
  return locator.evaluate((el) => {
    const box = el.getBoundingClientRect();
    return { top: Math.round(box.top), bottom: Math.round(box.bottom), height: window.innerHeight, inside: box.top >= 0 && box.bottom <= window.innerHeight };
  });
}

test("a desk's thread reads as a conversation, for the keyboard too, in English and Spanish", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  mkdirSync(shots, { recursive: true });
  // Outside any repository, so the desk runs in the folder itself without a thread checkout.
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-conversation-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  writeFileSync(join(root, "README.md"), README);
  seedGrant(root);

  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  const { sent } = await pinRunsToHostedApi(page, origin, "sk-e2e-conversation");
  const step = stepper(t, page, shots);
  const activeId = () => page.evaluate(() => document.activeElement?.id ?? "");

  await step("the development workspace is open", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
  });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    const thread = () => page.getByRole("region", { name: w.thread });
    const turn = (n) => thread().getByRole("article", { name: w.turn(n) });
    const summary = (n) => turn(n).getByRole("region", { name: w.summary });

    /** Starts a run with `task`; with `folder`, the folder and what the run may do are chosen first. */
    const startRun = async (task, folder) => {
      await page.getByRole("textbox", { name: w.task }).fill(task);
      if (folder) {
        if ((await page.getByLabel(w.folder).count()) === 0) await page.getByRole("button", { name: w.typePath }).click();
        await page.getByLabel(w.folder).fill(root);
        await page.getByLabel(w.write).selectOption("ask");
        await page.getByLabel(w.exec).selectOption("off");
      }
      const ended = nextAnswer(page, origin, "agent_run");
      ended.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
      await page.getByRole("textbox", { name: w.task }).press("Enter");
      return ended;
    };

    await step(`${language}: the palette leads to the desk with the keyboard in the task, and the skip link leads there from the top`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/`);
      await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
      await page.keyboard.press("Control+k");
      const palette = page.getByRole("dialog").getByRole("combobox");
      await palette.fill("Brevan");
      await palette.press("Enter");
      await page.waitForURL(/\/agents\/research\/?$/);
      await page.getByRole("textbox", { name: w.task }).waitFor();
      await page.waitForFunction(() => document.activeElement?.id === "agent-task");
      // From the top of the page: the first Tab is the skip link, which leads to the task.
      await page.reload();
      await page.getByRole("textbox", { name: w.task }).waitFor();
      // The keyboard's starting point back at the top of the document, as a fresh page has it.
      await page.evaluate(() => {
        document.body.tabIndex = -1;
        document.body.focus();
        document.body.removeAttribute("tabindex");
      });
      await page.keyboard.press("Tab");
      const first = await page.evaluate(() => ({ text: document.activeElement?.textContent ?? "", visible: (document.activeElement?.getBoundingClientRect().top ?? -1) >= 0 }));
      assert.deepEqual(first, { text: w.skip, visible: true }, "the first stop is the skip link, shown while it has the keyboard");
      await page.keyboard.press("Enter");
      assert.equal(await activeId(), "agent-task");
    });

    await step(`${language}: three turns, each answer in view as it comes, the third carrying the first two questions`, async () => {
      const before = sent.length;
      await scriptModel(modelsUrl, JSON.stringify({ action: { tool: "read_file", input: { path: "README.md" } } }));
      await scriptModel(modelsUrl, JSON.stringify({ action: { tool: "list_dir", input: { path: "." } } }));
      await scriptModel(modelsUrl, JSON.stringify({ final: w.answers[0] }));
      const first = await startRun(w.questions[0], true);
      assert.equal(first.stop_reason, "completed", JSON.stringify(first));
      // The code block of the answer is formatted as code.
      const answer1 = turn(1).getByLabel(w.answer);
      await answer1.locator("pre code").getByText("wc -l README.md").waitFor();
      // One count, the run's; the fold says in words what the turn did.
      await summary(1).getByText(w.stepsTaken(first.steps_taken)).waitFor();
      assert.equal(await turn(1).getByRole("region", { name: w.steps }).locator("details > summary").first().innerText(), w.fold);
      assert.ok((await placeInWindow(answer1)).inside, `the first answer is in view: ${JSON.stringify(await placeInWindow(answer1))}`);
      assert.equal(sent[before].prior_history, undefined, "a first turn carries no earlier turns");

      for (const n of [2, 3]) {
        await scriptModel(modelsUrl, JSON.stringify({ final: w.answers[n - 1] }));
        const ended = await startRun(w.questions[n - 1], false);
        assert.equal(ended.stop_reason, "completed", JSON.stringify(ended));
        const shown = turn(n).getByLabel(w.answer);
        await shown.getByText(w.answers[n - 1]).waitFor();
        const place = await placeInWindow(shown);
        assert.ok(place.inside, `turn ${n}'s answer is in view: ${JSON.stringify(place)}`);
      }

      // The third request carries each earlier question with how its turn ended.
      const third = sent[before + 2].prior_history;
      const answers = third.filter((e) => e.kind === "answer").map((e) => e.text);
      assert.deepEqual(answers, [0, 1].map((i) => `The member asked:\n${w.questions[i]}\n\nHow the turn ended:\n${w.answers[i]}`));
      assert.deepEqual(third.filter((e) => e.kind === "action").map((e) => e.tool), ["read_file", "list_dir"]);
      const prompt = JSON.parse((await modelPrompts(modelsUrl)).at(-1));
      const said = JSON.stringify(prompt.messages ?? prompt);
      for (const question of [w.questions[0], w.questions[1]]) assert.ok(said.includes(JSON.stringify(question).slice(1, -1)), `the model read "${question}"`);
      // The route is said by the first turn; the others work on the same one.
      assert.equal(await thread().getByText(w.route).count(), 1, "the route is said once");
      // From the page's top, so the bar that stays over it covers none of the thread.
      await page.evaluate(() => window.scrollTo(0, 0));
      await thread().screenshot({ path: join(shots, `desk-thread-${language}.png`) });
    });

    await step(`${language}: a write waits on a card that shows the file's text, in view; Escape stops the run`, async () => {
      await scriptModel(modelsUrl, JSON.stringify({ action: { tool: "write_file", input: { path: "notes.md", content: NOTES } } }));
      const ended = startRun(w.writeTask, false);
      const card = page.getByRole("group", { name: w.card });
      await card.waitFor();
      assert.equal(await card.locator("figure", { hasText: w.fileText }).locator("pre").textContent(), NOTES);
      assert.equal(await card.locator("details", { hasText: w.rawInput }).evaluate((d) => d.open), false, "the raw input is closed");
      await page.waitForFunction((name) => {
        const el = document.querySelector(`[role="group"][aria-label="${name}"]`);
        const box = el?.getBoundingClientRect();
        return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight;
      }, w.card);
      await page.getByText(w.stopKey).waitFor();
      await card.screenshot({ path: join(shots, `desk-consent-write-${language}.png`) });
      await page.keyboard.press("Escape");
      const result = await ended;
      assert.equal(result.stop_reason, "cancelled", JSON.stringify(result));
      await summary(4).getByText(w.stopped).waitFor();
      assert.equal(await card.count(), 0, "the card closed with the run");
      assert.equal(existsSync(join(root, "notes.md")), false, "nothing was written");
      await turn(4).screenshot({ path: join(shots, `desk-stopped-${language}.png`) });
      // The next language starts a thread of its own.
      await page.getByRole("button", { name: w.newThread }).click();
      await thread().waitFor({ state: "detached" });
    });
  }

  await step("no uncaught error in the page", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
