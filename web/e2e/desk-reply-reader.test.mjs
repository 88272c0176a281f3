// What the reply reader lets through and what it stops, as the member sees it on a desk, in English
// then in Spanish: an answer that writes HTML (a details block, a time element, an inline <code>
// the view shows as text) completes and is shown, its markup as text; answers carrying another
// model family's call markers among words (DeepSeek's, Kimi's, an inline <code> holding a tool
// call, a tool call spelled with entities) end with the sentence that the tool could not run, the
// invented result nowhere on the turn; a Functionary call alone, given twice, too; an answer in
// tags (a <think> block, <port>8080</port>) given twice in words completes. The models stand-in
// plays each answer. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { DESK_WORDS, TOOL_NOT_RUN, grantedProject, pinRunsToHostedApi, prepareRun, scriptModel, shots, artefacts, modelRequests, startRunIn } from "./desk-setup.mjs";
import { startSignedInApp, stepper } from "./harness.mjs";

const finalAnswer = (text) => JSON.stringify({ thought: "answering", final: text });

const BAR = "\uFF5C";
const DEEPSEEK =
  `<${BAR}tool\u2581calls\u2581begin${BAR}><${BAR}tool\u2581call\u2581begin${BAR}>function<${BAR}tool\u2581sep${BAR}>read_file\n` +
  `{"path": "plan.md"}<${BAR}tool\u2581call\u2581end${BAR}><${BAR}tool\u2581calls\u2581end${BAR}>`;
const KIMI =
  '<|tool_calls_section_begin|><|tool_call_begin|>functions.read_file:0<|tool_call_argument_begin|>{"path": "plan.md"}' +
  "<|tool_call_end|><|tool_calls_section_end|>";
const IN_CODE = '<code><tool_call>{"name": "read_file", "arguments": {"path": "plan.md"}}</tool_call></code>';
const ENTITIES = '&lt;tool_call&gt;{"name": "read_file", "arguments": {"path": "plan.md"}}&lt;/tool_call&gt;';
const FUNCTIONARY = '>>>read_file\n{"path": "plan.md"}';
const INVENTED = { en: "The launch is on May 4.", es: "El lanzamiento es el 4 de mayo." };
// Answers written in tags, given twice in words (no block): the second is the answer, never a
// call of `port` or `think` because the first held the same tags.
const GIVEN_TWICE = {
  en: "<think>The config sets one port.</think>The server listens on <port>8080</port> on <host>0.0.0.0</host>.",
  es: "<think>La configuración fija un puerto.</think>El servidor escucha en <port>8080</port> en <host>0.0.0.0</host>.",
};
const HTML_ANSWER = {
  en:
    "Here is the plan.\n\n<details><summary>Steps</summary>Read it, then sign.</details>\n\n" +
    'The meeting is on <time datetime="2027-01-04">Monday</time>; name the tag as <code>&lt;kbd&gt;</code> in the form.',
  es:
    "Este es el plan.\n\n<details><summary>Pasos</summary>Léelo y después firma.</details>\n\n" +
    'La reunión es el <time datetime="2027-01-04">lunes</time>; nombra la etiqueta como <code>&lt;kbd&gt;</code> en el formulario.',
};

test("the reply reader shows HTML answers and stops other models' call markers, in English and in Spanish", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = grantedProject(t, "velmoria-reply-reader-", { "plan.md": "The launch date is not set yet.\n" });
  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  await pinRunsToHostedApi(page, origin, "sk-e2e-reader");
  await page.setViewportSize({ width: 1280, height: 800 });
  const step = stepper(t, page, shots);
  let language = "en";
  const w = () => DESK_WORDS[language];
  const turn = () => page.getByRole("article", { name: /^(Turn|Turno) \d+$/ }).last();
  const summary = () => page.getByRole("region", { name: w().summary }).last();
  const startRun = (task) => startRunIn(page, origin, w(), task, root);
  const stopped = async (result) => {
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    assert.equal(result.final_answer, null);
    await summary().getByText(TOOL_NOT_RUN[language]).waitFor();
    const shown = await turn().innerText();
    for (const raw of [INVENTED[language], "tool_call", "read_file:0", "plan.md\"}"])
      assert.equal(shown.includes(raw), false, `the turn never shows "${raw}"`);
  };

  for (const lang of ["en", "es"]) {
    await step(`${lang}: an answer with HTML among its words completes, its markup shown as text`, async () => {
      language = lang;
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), lang);
      await page.goto(`${origin}/agents/research`);
      await scriptModel(modelsUrl, finalAnswer(HTML_ANSWER[lang]));
      const result = await startRun(lang === "en" ? "When is the meeting?" : "¿Cuándo es la reunión?");
      assert.equal(result.stop_reason, "completed", JSON.stringify(result));
      assert.equal(result.final_answer, HTML_ANSWER[lang]);
      const answer = turn().getByLabel(w().answer);
      await answer.getByText(lang === "en" ? "Here is the plan." : "Este es el plan.").waitFor();
      const text = await answer.innerText();
      assert.match(text, /<details><summary>/, "the HTML block is shown as the text it is");
      assert.match(text, /<time datetime="2027-01-04">/, "inline HTML stays in its sentence as text");
      assert.match(text, /<code><kbd><\/code>/, "an inline code element shows what it holds as words, its entities decoded");
      await answer.screenshot({ path: join(shots, `reply-reader-html-${lang}.png`) });
    });

    for (const [name, marker] of [["DeepSeek's markers", DEEPSEEK], ["Kimi's markers", KIMI], ["a call inside an inline <code>", IN_CODE], ["a call spelled with entities", ENTITIES]]) {
      await step(`${lang}: ${name} among words end with the sentence that the tool could not run`, async () => {
        const claim = (lang === "en" ? "I checked the plan. " : "He mirado el plan. ") + marker + " " + INVENTED[lang];
        await scriptModel(modelsUrl, finalAnswer(claim));
        await stopped(await startRun(lang === "en" ? "When is the launch?" : "¿Cuándo es el lanzamiento?"));
        if (marker === DEEPSEEK) await turn().screenshot({ path: join(shots, `reply-reader-stopped-${lang}.png`) });
      });
    }

    await step(`${lang}: an answer in tags given twice completes after one reminder, its tags shown as text`, async () => {
      await scriptModel(modelsUrl, GIVEN_TWICE[lang]);
      await scriptModel(modelsUrl, GIVEN_TWICE[lang]);
      const before = (await modelRequests(modelsUrl)).length;
      const result = await startRun(lang === "en" ? "Which port does the server use?" : "¿Qué puerto usa el servidor?");
      assert.equal(result.stop_reason, "completed", JSON.stringify(result));
      assert.equal(result.final_answer, GIVEN_TWICE[lang]);
      assert.equal((await modelRequests(modelsUrl)).length - before, 2, "one reminder, then the answer");
      const answer = turn().getByLabel(w().answer);
      await answer.getByText(/8080/).first().waitFor();
      assert.match(await answer.innerText(), /<port>8080<\/port>/, "the tags are shown as the text they are");
      assert.doesNotMatch(await turn().innerText(), TOOL_NOT_RUN[language], "no sentence of a tool not run");
    });

    await step(`${lang}: a Functionary call alone, twice, ends with the sentence after one reminder`, async () => {
      await scriptModel(modelsUrl, FUNCTIONARY);
      await scriptModel(modelsUrl, FUNCTIONARY);
      const before = (await modelRequests(modelsUrl)).length;
      await stopped(await startRun(lang === "en" ? "Read the plan." : "Lee el plan."));
      assert.equal((await modelRequests(modelsUrl)).length - before, 2, "one reminder, then the stop");
    });
  }
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
