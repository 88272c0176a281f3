// An agent run on a desk end to end: a project folder already allowed for agents, writing set to
// "ask", the model played by the models stand-in. The run asks before it writes, the file lands
// once allowed, the answer shows, Revert takes the file back and leaves its audit row; a second
// run stopped while its question is open ends cancelled with nothing written.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { seedGrant } from "./desk-runs.mjs";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// A build of the test preset is not a release, so its folders carry ".dev": the application data
// (the folder grants) under the bundle identity, the audit database under the product name.
const productFolder = join(process.env.XDG_DATA_HOME ?? ".", "Velmoria Studio.dev");
const CARD = "The agent asks before it goes on";
const NOT_LANDED = "the run was no longer waiting on this question, so nothing was approved.";

/** The audit rows of file writes, oldest first, read from the application's own database. */
function fsWriteRows() {
  const db = join(productFolder, "audit.db");
  if (!existsSync(db)) return [];
  const query = "SELECT source_workflow, user_confirmed FROM audit_log WHERE action_type = 'fs_write' ORDER BY rowid";
  const read = spawnSync("sqlite3", ["-readonly", "-json", db, query], { encoding: "utf8" });
  assert.equal(read.status, 0, `sqlite3 reads the audit database: ${read.stderr}`);
  return read.stdout.trim() === "" ? [] : JSON.parse(read.stdout);
}

/** What the model answers next: the loop reads one action or a final answer per turn. */
async function scriptModel(modelsUrl, text) {
  const reply = await fetch(`${modelsUrl}/__standin/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ provider: "anthropic", text, times: 1 }),
  });
  assert.equal(reply.status, 200, "the models stand-in takes the answer");
}
/** The model calls the stand-in received, each with the key it was sent. */
async function modelCalls(modelsUrl) {
  const reply = await fetch(`${modelsUrl}/__standin/requests?path=/v1/messages`);
  assert.equal(reply.status, 200);
  const listed = await reply.json();
  const requests = Array.isArray(listed) ? listed : listed.requests;
  return requests.map((r) => r.headers.find(([name]) => name.toLowerCase() === "x-api-key")?.[1] ?? null);
}
const writeAction = (path) =>
  JSON.stringify({ action: { tool: "write_file", input: { path, content: "hello\n" } } });

test("a run asks before writing, its write lands and is reverted, a stopped run writes nothing", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  mkdirSync(shots, { recursive: true });
  // Outside any repository (the temporary home lies inside this one's build folder), so the desk
  // runs in the folder itself instead of making a thread checkout of it.
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-agent-run-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  seedGrant(root);

  const { page, origin, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  // The composer has no provider or key fields: the run's request is pinned to the hosted API the
  // stand-in plays, with a key for this run only, on its way to the bridge.
  await page.route(`${origin}/__velmoria/invoke`, async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd !== "agent_run") return route.continue();
    const pinned = { provider_override: "anthropic-api", api_keys: { ANTHROPIC_API_KEY: "sk-e2e-run" } };
    body.args.req = { ...body.args.req, ...pinned };
    return route.continue({ postData: JSON.stringify(body) });
  });
  const step = stepper(t, page, shots);
  const card = () => page.getByRole("group", { name: CARD });
  const summary = () => page.getByRole("region", { name: "How the run ended" });

  const startRun = async (task) => {
    // The text box: once the accounts have loaded, the account picker is named after its "…for the
    // task" choice too, and a task already typed is part of the box's label text.
    await page.getByRole("textbox", { name: "Task" }).fill(task);
    // The typed path sits behind its own control; the chooser comes first.
    if ((await page.getByLabel("Folder the agent works in").count()) === 0) await page.getByRole("button", { name: "Type a path instead" }).click();
    await page.getByLabel("Folder the agent works in").fill(root);
    await page.getByLabel("Writing files").selectOption("ask");
    await page.getByLabel("Running commands").selectOption("off");
    const ended = nextAnswer(page, origin, "agent_run");
    ended.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
    await page.getByRole("button", { name: "Start the run" }).click();
    return ended;
  };

  let firstRun;
  await step("the desk asks before its write", async () => {
    await scriptModel(modelsUrl, writeAction("notes/hello.md"));
    await scriptModel(modelsUrl, JSON.stringify({ final: "Wrote notes/hello.md." }));
    await page.goto(`${origin}/agents/research`);
    firstRun = startRun("Write a hello note.");
    await card().waitFor();
    assert.equal(await page.getByRole("region", { name: "This thread's checkout" }).count(), 0, "no checkout was made");
    await card().getByText("Tool: Write a file").waitFor();
    await card().getByText("notes/hello.md").first().waitFor();
    assert.equal(existsSync(join(root, "notes", "hello.md")), false, "nothing is written before the answer");
  });

  await step("allowed once, the file is on disk and the answer shows", async () => {
    await card().getByRole("button", { name: "Allow once" }).click();
    const result = await firstRun;
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, "Wrote notes/hello.md.");
    assert.deepEqual(result.file_changes.map((c) => c.path), ["notes/hello.md"]);
    await page.getByText("Write notes/hello.md: allowed once.").waitFor();
    await page.getByRole("article", { name: "Turn 1" }).getByLabel("Answer").getByText("Wrote notes/hello.md.").waitFor();
    assert.equal(await summary().getByText("Wrote notes/hello.md.").count(), 0, "the answer is not repeated under how the run ended");
    assert.equal(await card().count(), 0, "the answered card is gone");
    assert.equal(statSync(join(root, "notes", "hello.md")).isFile(), true);
  });

  await step("Revert takes the file back and is audited", async () => {
    const before = fsWriteRows();
    const change = summary().getByRole("listitem", { name: "notes/hello.md" });
    await change.getByText("new", { exact: true }).waitFor();
    const reverted = nextAnswer(page, origin, "agent_revert_file");
    await change.getByRole("button", { name: "Revert", exact: true }).click();
    await reverted;
    await change.getByRole("status").getByText("Put back.").waitFor();
    assert.equal(existsSync(join(root, "notes", "hello.md")), false, "the new file is removed");
    const after = fsWriteRows();
    assert.equal(after.length, before.length + 1, "one more fs_write row");
    assert.deepEqual(after.at(-1), { source_workflow: "agent_revert", user_confirmed: 1 });
  });

  await step("a run stopped while its question is open ends cancelled and writes nothing", async () => {
    await scriptModel(modelsUrl, writeAction("notes/second.md"));
    const secondRun = startRun("Write a second note.");
    await card().waitFor();
    await card().getByText("notes/second.md").first().waitFor();
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    const result = await secondRun;
    assert.equal(result.stop_reason, "cancelled", JSON.stringify(result));
    assert.deepEqual(result.file_changes ?? [], []);
    await summary().getByText("Stopped at your request.").waitFor();
    await page.getByText(`Write notes/second.md: ${NOT_LANDED}`).waitFor();
    assert.equal(await card().count(), 0, "no question is left open");
    assert.equal(existsSync(join(root, "notes", "second.md")), false, "nothing was written");
    // Two turns for the first run, one for the second: a stopped run asks the model nothing more.
    assert.deepEqual(await modelCalls(modelsUrl), ["sk-e2e-run", "sk-e2e-run", "sk-e2e-run"]);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
