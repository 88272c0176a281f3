// A member's first run on the demo, as scripts/run sets it up: the stand-in programs first on PATH
// with the demo scenario, no keys, so the desk's run goes to the stand-in `claude`, which plays the
// agent turn by turn. The folder is picked with the chooser and allowed at the application's
// question; the write and the command each ask and are allowed once; the run completes with its
// steps, its answer shows and the file is on disk.
// Started by run.sh with this file's name and VELMORIA_STANDIN_CLI.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CARD = "The agent asks before it goes on";
const NOTE = "velmoria-demo-notes.md";
// One of the workspaces the identity stand-in signs the member in to.
const WORKSPACE = "Velmoria Development";
const LOOP_SYSTEM = "You are Velmoria's local engineering agent";

/** The stand-in programs' runs of `program` the agent loop made, in order (their start lines). */
function loopRuns(program) {
  const log = join(process.env.HOME ?? ".", ".velmoria-standin-cli", "invocations.jsonl");
  if (!existsSync(log)) return [];
  return readFileSync(log, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line))
    .filter((run) => run.phase === "start" && run.program === program && run.argv.some((a) => a.startsWith(LOOP_SYSTEM)));
}

test("a first run on the demo scenario reads, writes and runs a command under consent, then answers", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "the demo needs the stand-in programs (VELMORIA_STANDIN_CLI)");
  // Outside any repository, so the desk runs in the folder itself instead of a thread checkout.
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-demo-run-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  writeFileSync(join(root, "README.md"), "A project to try the agent on.\n");

  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const card = () => page.getByRole("group", { name: CARD });

  await step("the desk opens in one of the member's workspaces", async () => {
    // The overview of all workspaces runs nothing: a run works for one workspace.
    await page.locator("#scope-select").selectOption({ label: WORKSPACE });
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
    await page.goto(`${origin}/agents/research`);
    await page.getByRole("button", { name: "Start the run" }).waitFor();
  });

  await step("the folder is chosen with the chooser", async () => {
    driver.send({ folder_choice: root });
    await page.getByRole("button", { name: "Choose a folder…" }).click();
    // The chosen folder is shown by its name, its full path beside it.
    await page.locator(".folder-chosen").getByText(root, { exact: true }).waitFor();
    await page.locator(".folder-chosen").getByText(`In ${root.split("/").at(-1)}`).waitFor();
  });

  let run;
  let question;
  await step("the run starts once the folder is allowed at its question, and asks before writing", async () => {
    await page.getByLabel("Writing files").selectOption("ask");
    await page.getByLabel("Running commands").selectOption("ask");
    await page.getByRole("textbox", { name: "Task" }).fill("Look through this project and leave me a short note.");
    const from = driver.lines.length;
    // The application's own question for a folder not yet allowed, answered as the member would.
    driver.send({ dialog_answer: "Allow" });
    run = nextAnswer(page, origin, "agent_run");
    run.catch(() => {}); // awaited below; a failed step must not leave it unhandled
    await page.getByRole("button", { name: "Start the run" }).click();
    question = await driver.waitForJson("the folder question", (m) => m?.dialog?.buttons !== undefined, { from });
    assert.equal(question.dialog.title, "Allow your teammate to work in this folder?");
    assert.deepEqual(question.dialog.buttons, ["Allow", "Don't Allow"]);
    await card().waitFor();
    await card().getByText("Write a file").first().waitFor();
    await card().getByText(NOTE).first().waitFor();
    assert.equal(existsSync(join(root, NOTE)), false, "nothing is written before the answer");
  });

  await step("the write allowed once, the command asks next", async () => {
    await card().getByRole("button", { name: "Allow once" }).click();
    await card().getByText(`cat ${NOTE}`).first().waitFor();
    assert.match(readFileSync(join(root, NOTE), "utf8"), /^# Notes from the demo run\n/);
  });

  await step("the command allowed once, the run completes with its steps and its answer", async () => {
    await card().getByRole("button", { name: "Allow once" }).click();
    const result = await run;
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    // The listing, the write and the command, and the answer.
    assert.equal(result.steps_taken, 4, JSON.stringify(result));
    assert.match(result.final_answer, /wrote velmoria-demo-notes\.md/);
    assert.deepEqual(result.file_changes.map((c) => c.path), [NOTE]);
    // The answer reads as formatted text: its backquoted command shows as code, without the marks.
    const answer = page.getByRole("article", { name: "Turn 1" }).getByLabel("Answer");
    await answer.locator("code", { hasText: "cat velmoria-demo-notes.md" }).waitFor();
    assert.equal((await answer.innerText()).trim(), result.final_answer.replace(/`/g, ""));
    assert.equal(await card().count(), 0, "no question is left open");
    // The listing, the write and the command, each with what came back, folded into one line that names them.
    const fold = page.getByRole("region", { name: "Steps" });
    await fold.locator("summary", { hasText: /^Listed the folder, wrote \S*velmoria-demo-notes\.md, ran / }).click();
    const steps = fold.getByRole("listitem");
    assert.ok((await steps.count()) >= 3, `the calls are listed (${await steps.count()})`);
    await fold.getByText("Listed the folder", { exact: true }).waitFor();
    // Four turns of the loop, each one call of the stand-in `claude`.
    assert.equal(loopRuns("claude").length, 4);
    assert.match(readFileSync(join(root, NOTE), "utf8"), /listed this folder/);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
