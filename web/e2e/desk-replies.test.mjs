// What the model answers reaches the member on a desk, whatever its shape: final answers that carry
// fenced code blocks (several languages, a JSON example inside a block, a block at the very end)
// render as code; a model that answers in words only, after the one format reminder, is read as the
// answer, also when it holds a C example or a JSON config example; an example of a tool call in a
// fenced block is the answer, and so is an explanation of function calling that quotes a call in a
// sentence and in inline code; a reply cut inside its object, a reply the provider cut at its length
// limit, a final answer written as another format's tool call and a reply of nothing but call
// markup (given twice) end the run with a sentence, nothing run and no raw reply on the page;
// two unreadable blocks end the run with a sentence, in English and in Spanish; in both languages a
// call example in a tilde fence is the answer, rendered as code, and a [TOOL_CALLS] call among
// words ends the run with the sentence that the tool could not run; a model step
// that would take 30 s, stopped at 2 s, ends the run within 2 s, its earlier step kept. The models
// stand-in plays each answer (`delay_ms` holds one back). Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { DESK_WORDS, TOOL_NOT_RUN, artefacts, grantedProject, pinRunsToHostedApi, prepareRun, shots, startRunIn } from "./desk-setup.mjs";
import { startSignedInApp, stepper } from "./harness.mjs";

const CUT_AT_LIMIT =
  "The model's answer was cut off at its length limit before it was finished, so it was not taken as the answer and nothing more ran. Try again and ask for a shorter answer or a smaller step, or choose a model with a larger output limit for this desk.";
const UNREADABLE = {
  en: "The model answered twice in a form the agent could not act on, so the run stopped there and nothing more ran. Try again, or choose another model for this desk.",
  es: "El modelo respondió dos veces de una forma con la que el agente no podía actuar, así que la ejecución se detuvo ahí y no se hizo nada más. Vuelve a intentarlo o elige otro modelo para esta mesa.",
};

/** What the model answers next, once; `delayMs` holds the answer back that long; `finish` is the provider's stop reason. */
async function scriptModel(modelsUrl, text, delayMs = 0, finish = null) {
  const reply = await fetch(`${modelsUrl}/__standin/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ provider: "anthropic", text, times: 1, delay_ms: delayMs, finish }),
  });
  assert.equal(reply.status, 200, "the models stand-in takes the answer");
}

/** How many model calls the stand-in has received. */
async function modelCallCount(modelsUrl) {
  const listed = await (await fetch(`${modelsUrl}/__standin/requests?path=/v1/messages`)).json();
  return (Array.isArray(listed) ? listed : listed.requests).length;
}

const finalAnswer = (text) => JSON.stringify({ thought: "answering", final: text });
const fenced = (text) => "Here is my answer.\n```json\n" + finalAnswer(text) + "\n```\nAsk me if anything is unclear.";

const CODE_ANSWER = [
  "List the files:",
  "```sh",
  "ls -la",
  "```",
  "Or in Python:",
  "```python",
  "import os",
  "print(os.listdir('.'))",
  "```",
  "The request body looks like this:",
  "```json",
  '{"name": "notes", "tags": ["a", "b"]}',
  "```",
  "And the change itself:",
  "```diff",
  "-old line",
  "+new line",
  "```",
].join("\n");

test("answers with code, words only, unreadable replies and a stopped model step reach the member", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = grantedProject(t, "velmoria-desk-replies-", { "README.md": "A small project.\n" });

  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  await pinRunsToHostedApi(page, origin, "sk-e2e-replies");
  await page.setViewportSize({ width: 1280, height: 800 });
  const step = stepper(t, page, shots);
  let language = "en";
  const w = () => DESK_WORDS[language];

  const startRun = (task) => startRunIn(page, origin, w(), task, root);
  // The newest turn of the thread.
  const turn = () => page.getByRole("article", { name: /^(Turn|Turno) \d+$/ }).last();
  const summary = () => page.getByRole("region", { name: w().summary }).last();

  await step("a final answer with code blocks renders them as code", async () => {
    await scriptModel(modelsUrl, fenced(CODE_ANSWER));
    await page.goto(`${origin}/agents/research`);
    const result = await startRun("How do I list the files here?");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, CODE_ANSWER);
    const answer = turn().getByLabel(w().answer);
    await answer.locator("pre code.language-sh").getByText("ls -la").waitFor();
    assert.match(await answer.locator("pre code.language-python").innerText(), /print\(os\.listdir/);
    assert.equal(JSON.parse(await answer.locator("pre code.language-json").innerText()).name, "notes");
    assert.match(await answer.locator("pre code.language-diff").innerText(), /\+new line/);
    assert.equal(await answer.getByText("```").count(), 0, "no fence marks are left as text");
  });

  await step("a block at the very end of an unfenced answer reaches the member", async () => {
    const atEnd = "Run this:\n```sh\nwc -l README.md\n```";
    await scriptModel(modelsUrl, finalAnswer(atEnd));
    const result = await startRun("Count the lines of the README.");
    assert.equal(result.final_answer, atEnd, JSON.stringify(result));
    await turn().getByLabel(w().answer).locator("pre code.language-sh").getByText("wc -l README.md").waitFor();
  });

  await step("a model answering in words only is read as the answer after one reminder", async () => {
    const refusal = "I can't help with deleting other people's files. I can list what is in this folder instead.";
    await scriptModel(modelsUrl, "Sorry, no.");
    await scriptModel(modelsUrl, refusal);
    const before = await modelCallCount(modelsUrl);
    const result = await startRun("Delete everyone's files.");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, refusal);
    assert.equal((await modelCallCount(modelsUrl)) - before, 2, "one reminder, then the words are the answer");
    await turn().getByLabel(w().answer).getByText(refusal).waitFor();
  });

  await step("a reply cut off inside its tool call, twice, ends with the sentence and runs nothing", async () => {
    const cut = '{"thought": "saving", "action": {"tool": "write_file", "input": {"path": "notes/cut.md", "content": "hello wor';
    await scriptModel(modelsUrl, cut);
    await scriptModel(modelsUrl, cut);
    const result = await startRun("Save a greeting in notes/cut.md.");
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    assert.equal(result.final_answer, null);
    await summary().getByText(UNREADABLE.en).waitFor();
    const shown = await page.locator("body").innerText();
    for (const raw of ['{"action"', '"write_file"', "hello wor"]) assert.equal(shown.includes(raw), false, `the page never shows ${raw}`);
    assert.equal(existsSync(join(root, "notes", "cut.md")), false, "nothing was written");
  });

  await step("a cut final answer, twice, ends with the sentence, never its raw JSON", async () => {
    await scriptModel(modelsUrl, '{"thought": "t", "final": "The README says');
    await scriptModel(modelsUrl, '{"thought": "t", "final": "The README says that');
    const result = await startRun("What does the README say?");
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    await summary().getByText(UNREADABLE.en).waitFor();
    assert.equal((await page.locator("body").innerText()).includes('{"final"'), false, "the page never shows the raw reply");
  });

  await step("a final answer written as another format's tool call is refused", async () => {
    const markup =
      'Done. <function_calls><invoke name="write_file"><parameter name="path">notes/x.md</parameter>' +
      '<parameter name="content">summary</parameter></invoke></function_calls> The file notes/x.md now holds your summary.';
    await scriptModel(modelsUrl, markup);
    await scriptModel(modelsUrl, markup);
    const result = await startRun("Summarise the README into notes/x.md.");
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    assert.equal(result.final_answer, null);
    // The back end's sentence quotes the tool; the page names it as code, never in back-quotes.
    assert.match(result.stop_detail, /I could not run the `write_file` tool, so I have no results to report\./);
    await summary().getByText(/I could not run the write_file tool, so I have no results to report\./).waitFor();
    assert.equal(await summary().locator("code").first().innerText(), "write_file");
    assert.equal((await summary().innerText()).includes("`"), false, "no literal back-quote");
    const shown = await page.locator("body").innerText();
    assert.equal(shown.includes("now holds your summary"), false, "the claim of a write that never ran is not shown");
    assert.equal(shown.includes("<invoke"), false, "no markup on the page");
    assert.equal(existsSync(join(root, "notes", "x.md")), false, "nothing was written");
  });

  await step("a reply of nothing but call markup, twice, ends with the sentence that the tool could not run", async () => {
    const bare = '[read_file(path="README.md")]';
    await scriptModel(modelsUrl, bare);
    await scriptModel(modelsUrl, bare);
    const before = await modelCallCount(modelsUrl);
    const result = await startRun("What does the README say?");
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    assert.equal(result.final_answer, null);
    assert.equal((await modelCallCount(modelsUrl)) - before, 2, "one reminder, then the stop");
    await summary().getByText(/I could not run the read_file tool, so I have no results to report\./).waitFor();
    assert.equal((await summary().innerText()).includes("`"), false, "no literal back-quote");
    assert.equal((await page.locator("body").innerText()).includes("[read_file("), false, "the markup is not shown as an answer");
  });

  await step("an explanation of function calling that quotes a call is the answer", async () => {
    const explanation =
      'With function calling the model answers {"name": "read_file", "arguments": {"path": "README.md"}} and the host ' +
      'runs it. Some models wrap it as `<tool_call>{"name": "read_file", "arguments": {"path": "README.md"}}</tool_call>`.';
    await scriptModel(modelsUrl, finalAnswer(explanation));
    const result = await startRun("How does function calling work?");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, explanation);
    const answer = turn().getByLabel(w().answer);
    await answer.getByText("and the host runs it.", { exact: false }).waitFor();
    assert.match(await answer.locator("code").last().innerText(), /^<tool_call>\{"name": "read_file"/);
  });

  await step("prose with a C example is the answer, its code rendered", async () => {
    const prose = "Use this:\n```c\nint main(void) { return 0; }\n```\nThat is all.";
    await scriptModel(modelsUrl, prose);
    await scriptModel(modelsUrl, prose);
    const result = await startRun("Show me the smallest C program.");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, prose);
    const answer = turn().getByLabel(w().answer);
    assert.match(await answer.locator("pre code.language-c").innerText(), /int main\(void\) \{ return 0; \}/);
    await answer.getByText("That is all.").waitFor();
    assert.equal(await answer.getByText("```").count(), 0, "no fence marks are left as text");
  });

  await step("an example of a tool call in a fenced block is the answer, its markup rendered as code", async () => {
    const example =
      'A call looks like this:\n```xml\n<tool_call>{"name": "list_dir", "arguments": {"path": "."}}</tool_call>\n```\nSend one per turn.';
    await scriptModel(modelsUrl, finalAnswer(example));
    const result = await startRun("Show me an example of a tool call.");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, example);
    const answer = turn().getByLabel(w().answer);
    assert.match(await answer.locator("pre code.language-xml").innerText(), /<tool_call>\{"name": "list_dir"/);
    await answer.getByText("Send one per turn.").waitFor();
  });

  await step("a JSON config example in words, twice, is the answer", async () => {
    const prose = 'Set it like this: {"port": 8080} in config.json.';
    await scriptModel(modelsUrl, prose);
    await scriptModel(modelsUrl, prose);
    const result = await startRun("How do I set the port?");
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, prose);
    await turn().getByLabel(w().answer).getByText("in config.json.", { exact: false }).waitFor();
  });

  await step("a reply cut at the model's length limit is never the answer", async () => {
    await scriptModel(modelsUrl, "I read the README. It says the migration deleted", 0, "max_tokens");
    const result = await startRun("What does the README say about the migration?");
    assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
    assert.equal(result.final_answer, null);
    assert.equal(result.stop_detail, CUT_AT_LIMIT);
    await summary().getByText(CUT_AT_LIMIT).waitFor();
    assert.equal((await page.locator("body").innerText()).includes("the migration deleted"), false, "the cut words are not shown as an answer");
  });

  for (const lang of ["en", "es"]) {
    await step(`${lang}: two unreadable blocks end the run with a sentence`, async () => {
      if (lang !== language) {
        language = lang;
        await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), lang);
        await page.goto(`${origin}/agents/research`);
      }
      await scriptModel(modelsUrl, '```json\n{"final": }\n```');
      await scriptModel(modelsUrl, '```json\n{"action": [}\n```');
      const result = await startRun(lang === "en" ? "Summarise the README." : "Resume el README.");
      assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
      await summary().getByText(UNREADABLE[lang]).waitFor();
      const shown = await page.locator("body").innerText();
      for (const raw of ["parse_error", "json.exception", "raw head", "could not parse a model action"])
        assert.equal(shown.includes(raw), false, `the page never shows "${raw}"`);
    });

    await step(`${lang}: a call example in a tilde fence is the answer, rendered as code`, async () => {
      const example =
        'A call looks like this:\n~~~\n<tool_call>{"name": "read_file", "arguments": {"path": "README.md"}}</tool_call>\n' +
        '[TOOL_CALLS]read_file[ARGS]{"path": "README.md"}\n~~~\nSend one per turn.';
      await scriptModel(modelsUrl, finalAnswer(example));
      const result = await startRun(lang === "en" ? "Show me a call." : "Muéstrame una llamada.");
      assert.equal(result.stop_reason, "completed", JSON.stringify(result));
      assert.equal(result.final_answer, example);
      const answer = turn().getByLabel(w().answer);
      assert.match(await answer.locator("pre code").last().innerText(), /^<tool_call>\{"name": "read_file".*\n\[TOOL_CALLS\]read_file\[ARGS\]/);
      await answer.getByText("Send one per turn.").waitFor();
      assert.equal(await answer.getByText("~~~").count(), 0, "no fence marks are left as text");
    });

    await step(`${lang}: a [TOOL_CALLS] call among words ends with the sentence that the tool could not run`, async () => {
      const claim = 'Let me look. [TOOL_CALLS]read_file[ARGS]{"path": "README.md"} The README says it is a small project.';
      await scriptModel(modelsUrl, finalAnswer(claim));
      const result = await startRun(lang === "en" ? "What does the README say?" : "¿Qué dice el README?");
      assert.equal(result.stop_reason, "model_error", JSON.stringify(result));
      assert.equal(result.final_answer, null);
      await summary().getByText(TOOL_NOT_RUN[lang]).waitFor();
      // The turn before showed the example as code; this turn shows none of the claim.
      const shown = await turn().innerText();
      for (const raw of ["[TOOL_CALLS]", "[ARGS]", "it is a small project"])
        assert.equal(shown.includes(raw), false, `the turn never shows "${raw}"`);
    });
  }

  await step("a 30 s model step stopped at 2 s ends within 2 s, its earlier step kept", async () => {
    language = "en";
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    await page.goto(`${origin}/agents/research`);
    await scriptModel(modelsUrl, JSON.stringify({ thought: "look first", action: { tool: "list_dir", input: { path: "." } } }));
    await scriptModel(modelsUrl, finalAnswer("Too late."), 30000);
    const before = await modelCallCount(modelsUrl);
    const ended = startRun("List the folder, then think hard.");
    // The second model call is on its way: the stand-in holds its answer.
    for (let i = 0; i < 200 && (await modelCallCount(modelsUrl)) < before + 2; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal((await modelCallCount(modelsUrl)) - before, 2, "the slow model step started");
    await new Promise((r) => setTimeout(r, 2000));
    const pressed = Date.now();
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    const result = await ended;
    const took = Date.now() - pressed;
    assert.ok(took < 2000, `the run ended ${took} ms after Stop`);
    assert.equal(result.stop_reason, "cancelled", JSON.stringify(result));
    assert.equal(result.steps_taken, 1, "the listing step is kept");
    assert.equal(result.final_answer, null);
    await summary().getByText("Stopped at your request.").waitFor();
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
