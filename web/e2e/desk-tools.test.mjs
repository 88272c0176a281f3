// The tools a member grants a desk reach its runs: a tool server added on Connect (the published
// server-memory pinned in tests/mcp_host/peers, run by node over stdio) and granted to the research
// desk in Settings is called by a run on that desk, asked first, and leaves its entity in the
// server's own file; then a documents folder connected on Documents and granted from the desk's
// own picker lets a run search it and read a document, whose text reaches the model. The model is
// the models stand-in, scripted turn by turn. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";
import { artefacts, grantedProject, modelPrompts, peers, pinRunsToHostedApi, prepareRun, scriptModel, shots } from "./desk-setup.mjs";

const MEMORY = join(peers, "node_modules/@modelcontextprotocol/server-memory/dist/index.js");
const NODE = process.execPath;
const memoryFile = join(homedir(), "desk-memory.jsonl");
const papers = join(homedir(), "Papers");
const LAUNCH = "The launch moves to the ninth of May, after the venue review.";
const CARD = "The agent asks before it goes on";
// One of the seeded member's company workspaces (docs/standins.md).
const WORKSPACE = "Velmoria Development";

test("a desk's granted tool server and documents reach its runs", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the runs need the models stand-in");
  assert.ok(existsSync(MEMORY), `the pinned servers are installed in ${peers} (scripts/setup)`);
  mkdirSync(papers, { recursive: true });
  writeFileSync(join(papers, "launch.md"), `# Launch\n\n${LAUNCH}\n`);
  const root = grantedProject(t, "velmoria-desk-tools-");

  const { page, origin, driver, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  const { sent } = await pinRunsToHostedApi(page, origin, "sk-e2e-tools");
  const step = stepper(t, page, shots);
  const picker = () => page.getByRole("group", { name: "Tools this desk may use" });
  const card = () => page.getByRole("group", { name: CARD });
  // The answer is the turn's own, shown once (not again under how the run ended).
  const answer = () => page.getByLabel("Answer");
  const startRun = async (task, exec) => {
    await page.getByRole("textbox", { name: "Task" }).fill(task);
    if ((await page.getByLabel("Folder the agent works in").count()) === 0) await page.getByRole("button", { name: "Type a path instead" }).click();
    await page.getByLabel("Folder the agent works in").fill(root);
    await page.getByLabel("Writing files").selectOption("off");
    await page.getByLabel("Running commands").selectOption(exec);
    const ended = nextAnswer(page, origin, "agent_run");
    ended.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
    await page.getByRole("button", { name: "Start the run" }).click();
    return ended;
  };

  await step("the member opens a workspace: grants belong to one, never to the all-workspaces view", async () => {
    await page.goto(`${origin}/settings/#settings-teammate-tools`);
    // The window lands in the all-workspaces view or, when the sign-in's own workspace is chosen
    // first, in that one; this step starts from the all-workspaces view.
    await page.locator("#scope-select").selectOption({ label: "Master" });
    await page.locator("#settings-teammate-tools").getByText("Choose a workspace to grant its teammates tools.").waitFor();
    await page.locator("#scope-select").selectOption({ label: WORKSPACE });
    // The frame names the workspace only once the back end has switched to it.
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
  });

  await step("a tool server is added on Connect", async () => {
    await page.goto(`${origin}/connect/#connect-tool-servers`);
    const section = page.locator("#connect-tool-servers");
    const form = section.getByRole("form", { name: "Add a tool server" });
    await form.getByLabel("Name", { exact: true }).fill("memory");
    await form.getByLabel("Command", { exact: true }).fill(NODE);
    await form.getByLabel("Arguments, one per line").fill(MEMORY);
    await form.getByLabel(/^Environment/).fill(`MEMORY_FILE_PATH=${memoryFile}`);
    const added = nextAnswer(page, origin, "mcp_add_server");
    await form.getByRole("button", { name: "Add and start" }).click();
    const entry = await added;
    assert.equal(entry.error, null);
    assert.ok(entry.tools.some((tool) => tool.name === "create_entities"), JSON.stringify(entry.tools.map((x) => x.name)));
    await section.locator("li.tool-server", { has: page.getByText("memory", { exact: true }) }).getByText("Running", { exact: true }).waitFor();
  });

  let tenant;
  await step("Settings grants it to the research desk", async () => {
    await page.goto(`${origin}/settings/#settings-teammate-tools`);
    const section = page.locator("#settings-teammate-tools");
    const cell = section.getByRole("checkbox", { name: "Tool server memory for Brevan" });
    await cell.check();
    assert.equal(await section.getByRole("checkbox", { name: "Tool server memory for Pelbrin" }).isChecked(), false);
    const stored = await page.evaluate(() =>
      Object.entries(window.localStorage).filter(([key]) => key.startsWith("velmoria.studio.toolGrants.")),
    );
    assert.equal(stored.length, 1, JSON.stringify(stored));
    tenant = stored[0][0].slice("velmoria.studio.toolGrants.".length);
    assert.deepEqual(JSON.parse(stored[0][1]), { research: ["mcp:memory"] });
  });

  await step("a run on the desk calls the server once allowed, and the server keeps the entity", async () => {
    await scriptModel(modelsUrl, {
      action: {
        tool: "mcp__memory__create_entities",
        input: { entities: [{ name: "Venue review", entityType: "meeting", observations: ["booked by the research desk"] }] },
      },
    });
    await scriptModel(modelsUrl, { final: "Saved the venue review to memory." });
    await page.goto(`${origin}/agents/research`);
    assert.equal(await picker().getByRole("checkbox", { name: "Tool server memory" }).isChecked(), true);
    const run = startRun("Remember the venue review.", "ask");
    await card().waitFor();
    assert.equal(existsSync(memoryFile) && readFileSync(memoryFile, "utf8").includes("Venue review"), false, "nothing is called before the answer");
    await card().getByRole("button", { name: "Allow once" }).click();
    const result = await run;
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(sent.at(-1).granted_tool_keys?.join(), "mcp:memory");
    assert.equal(sent.at(-1).recall_tenant_id, tenant);
    await page.getByRole("note").getByText("This run has: Tool server memory.").waitFor();
    await answer().getByText("Saved the venue review to memory.").first().waitFor();
    const kept = readFileSync(memoryFile, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(kept.map((e) => [e.type, e.name, e.entityType]), [["entity", "Venue review", "meeting"]]);
    assert.equal((await modelPrompts(modelsUrl)).length, 2, "one turn for the call, one for the answer");
  });

  let rootId;
  await step("a documents folder is connected on Documents", async () => {
    await page.goto(`${origin}/docs/`);
    const folders = page.locator(".docs-folders-card");
    await folders.getByText("Connect a folder to let this workspace read its documents.").waitFor();
    driver.send({ folder_choice: papers });
    const listed = nextAnswer(page, origin, "documents_list");
    await folders.getByRole("button", { name: "Connect a folder" }).click();
    await folders.getByText("Connected “Papers”.").waitFor();
    const catalog = await listed;
    const launch = catalog.files.find((f) => f.name === "launch.md");
    assert.ok(launch, JSON.stringify(catalog.files));
    rootId = launch.rootId;
  });

  await step("the desk's own picker grants the documents; a run searches and reads them", async () => {
    await scriptModel(modelsUrl, { action: { tool: "search_documents", input: { query: "launch" } } });
    await scriptModel(modelsUrl, { action: { tool: "read_document", input: { root_id: rootId, relative_path: "launch.md" } } });
    await scriptModel(modelsUrl, { final: "The launch moves to the ninth of May (launch.md)." });
    await page.goto(`${origin}/agents/research`);
    const documents = picker().getByRole("checkbox", { name: "Documents in your connected folders" });
    await documents.check();
    const run = startRun("When is the launch?", "off");
    const result = await run;
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.deepEqual(sent.at(-1).granted_tool_keys, ["mcp:memory", "connector:local_documents"]);
    await page.getByRole("note").getByText("This run has: Tool server memory, Documents in your connected folders.").waitFor();
    await answer().getByText("The launch moves to the ninth of May (launch.md).").first().waitFor();
    const prompts = (await modelPrompts(modelsUrl)).slice(2);
    assert.equal(prompts.length, 3);
    assert.ok(prompts[1].includes("launch.md"), "the search found the document");
    assert.ok(prompts[2].includes("ninth of May, after the venue review"), "the document's text reached the model");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
