// A desk's thread end to end: a first turn reads a file of the project folder, a follow-up in the
// same thread carries that read with what it returned and how the turn ended, so the model, played
// by the models stand-in, finds it in its prompt; after a reload the thread is listed once with how
// it ended, and is open again with both turns' steps. "New thread" starts cold.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";
import { artefacts, grantedProject, modelPrompts, pinRunsToHostedApi, prepareRun, scriptModel, shots, startDeskRun, viewDevelopmentWorkspace } from "./desk-setup.mjs";

const BRIEF = "The launch code is MARIGOLD-7.";
const FIRST_TASK = "What does the brief say?";
const FIRST_ANSWER = "The brief names the launch code MARIGOLD-7.";

test("a follow-up carries the first turn's read to the model, and the thread reopens after a reload", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = grantedProject(t, "velmoria-threads-", { "brief.md": BRIEF });

  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  const { sent } = await pinRunsToHostedApi(page, origin, "sk-e2e-threads");
  const step = stepper(t, page, shots);
  const summary = () => page.getByRole("region", { name: "How the run ended" });
  const threadsList = () => page.getByTestId("threads");
  const thread = () => page.getByRole("region", { name: "This thread" });
  const turn = (n) => thread().getByRole("article", { name: `Turn ${n}` });

  const startRun = (task, withFolder) => startDeskRun(page, origin, task, { folder: withFolder ? root : null });

  await step("a first turn reads the brief and answers", async () => {
    await scriptModel(modelsUrl, JSON.stringify({ action: { tool: "read_file", input: { path: "brief.md" } } }));
    await scriptModel(modelsUrl, JSON.stringify({ final: FIRST_ANSWER }));
    // A workspace keeps its threads; the all-workspaces view has none of its own.
    await viewDevelopmentWorkspace(page, origin, "/agents/research");
    await page.getByTestId("threads-empty").waitFor();
    const result = await startRun(FIRST_TASK, true);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    // The answer is the turn's, once; the steps fold into one line of sentences, what came back behind it.
    await turn(1).getByLabel("Answer").getByText(FIRST_ANSWER).waitFor();
    assert.equal(await page.getByText(FIRST_ANSWER).count(), 1, "the answer is shown once");
    assert.equal(await summary().getByText(FIRST_ANSWER).count(), 0, "not again under how the run ended");
    const fold = turn(1).getByRole("region", { name: "Steps" });
    // The fold says what was done; the count of steps is said once, by how the run ended.
    await fold.locator("summary", { hasText: /^Read brief\.md$/ }).click();
    await summary().getByText(`${result.steps_taken} steps`).waitFor();
    await fold.locator("ol").getByText("Read brief.md", { exact: true }).waitFor();
    await fold.getByText("What came back").click();
    await fold.getByText(BRIEF).waitFor();
    assert.equal(sent[0].prior_history, undefined, "a first turn has no earlier turns");
    await threadsList().getByRole("listitem").filter({ hasText: "Finished" }).waitFor();
  });

  await step("the follow-up carries the read and the model sees it", async () => {
    await scriptModel(modelsUrl, JSON.stringify({ final: "It was MARIGOLD-7." }));
    const before = (await modelPrompts(modelsUrl)).length;
    const result = await startRun("What was the code again?", false);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.deepEqual(sent[1].prior_history, [
      { kind: "action", tool: "read_file", input: JSON.stringify({ path: "brief.md" }), observation: BRIEF },
      { kind: "answer", text: `The member asked:\n${FIRST_TASK}\n\nHow the turn ended:\n${FIRST_ANSWER}` },
    ]);
    assert.equal(sent[1].carries_client_read, undefined, "no client was read");
    assert.equal(sent[1].resume, undefined, "the own loop continues no session");
    const prompts = await modelPrompts(modelsUrl);
    assert.equal(prompts.length, before + 1, "the follow-up asked the model once");
    assert.equal(prompts[0].includes("MARIGOLD-7"), false, "the first prompt had not read the brief yet");
    const followUp = prompts.at(-1);
    assert.ok(followUp.includes(BRIEF), "the follow-up's prompt holds what the first turn's read returned");
    assert.ok(followUp.includes(FIRST_ANSWER), "and how the first turn ended");
    assert.equal(await threadsList().getByRole("listitem").count(), 1, "one thread, listed once");
    // The follow-up stands below the first turn with its question, and the composer below it.
    await turn(2).getByText("What was the code again?").waitFor();
    await turn(2).getByLabel("Answer").getByText("It was MARIGOLD-7.").waitFor();
    const below = await page.getByRole("textbox", { name: "Task" }).evaluate((box, turnText) => {
      const last = [...document.querySelectorAll("article")].find((a) => a.textContent.includes(turnText));
      return last ? Boolean(last.compareDocumentPosition(box) & Node.DOCUMENT_POSITION_FOLLOWING) : false;
    }, "What was the code again?");
    assert.ok(below, "the composer comes after the last turn");
  });

  await step("after a reload the thread reopens with its steps, and the unsent task with it", async () => {
    await page.getByRole("textbox", { name: "Task" }).fill("A question not sent yet");
    await page.reload();
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const row = threadsList().getByRole("listitem");
    await row.waitFor();
    assert.equal(await row.count(), 1);
    await row.getByText("Finished").waitFor();
    // The thread open before the reload is open again, its row marked as the open one.
    await thread().waitFor();
    assert.equal(await row.getAttribute("aria-current"), "true");
    const first = thread().getByRole("article", { name: "Turn 1" });
    await first.getByText(FIRST_TASK).waitFor();
    await first.getByText(BRIEF).waitFor({ state: "attached" });
    await first.getByLabel("Answer").getByText(FIRST_ANSWER).waitFor();
    await thread().getByRole("article", { name: "Turn 2" }).getByText("What was the code again?").waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Task" }).inputValue(), "A question not sent yet");
  });

  await step("after the reload a follow-up goes on in the thread's folder without a new choice", async () => {
    await scriptModel(modelsUrl, JSON.stringify({ final: "Still MARIGOLD-7." }));
    assert.equal(await page.getByLabel("Writing files").inputValue(), "ask");
    await page.locator(".folder-chosen").getByText(root, { exact: true }).waitFor();
    const result = await startRun("And once more?", false);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(sent[2].workspace_root, root);
    assert.deepEqual(sent[2].policy, { write: "ask", exec: "off" });
    assert.equal(sent[2].prior_history.length, 3, "both earlier turns were carried: the read, and each answer");
    await turn(3).getByLabel("Answer").getByText("Still MARIGOLD-7.").waitFor();
  });

  await step("New thread starts cold", async () => {
    await page.getByRole("button", { name: "New thread" }).click();
    await thread().waitFor({ state: "detached" });
    await scriptModel(modelsUrl, JSON.stringify({ final: "Nothing to go on." }));
    const result = await startRun("Anything new?", true);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(sent[3].prior_history, undefined, "a new thread carries no earlier turns");
    await threadsList().getByRole("listitem").nth(1).waitFor();
    assert.equal(await threadsList().getByRole("listitem").count(), 2);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
