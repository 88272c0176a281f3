// The tools a member grants a desk reach its runs: a tool server added on Connect (the published
// server-memory pinned in tests/mcp_host/peers, run by node over stdio) and granted to the research
// desk in Settings is called by a run on that desk, asked first, and leaves its entity in the
// server's own file; then a documents folder connected on Documents and granted from the desk's
// own picker lets a run search it and read a document, whose text reaches the model. The model is
// the models stand-in, scripted turn by turn. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const peers = process.env.VELMORIA_MCP_PEERS_DIR ?? fileURLToPath(new URL("../../tests/mcp_host/peers", import.meta.url));
const MEMORY = join(peers, "node_modules/@modelcontextprotocol/server-memory/dist/index.js");
const NODE = process.execPath;
// A build of the test preset is not a release, so its data folder carries ".dev".
const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");
const memoryFile = join(homedir(), "desk-memory.jsonl");
const papers = join(homedir(), "Papers");
const LAUNCH = "The launch moves to the ninth of May, after the venue review.";
const CARD = "The agent asks before it goes on";
// One of the seeded member's company workspaces (docs/standins.md).
const WORKSPACE = "Velmoria Development";

/** Grants agents the run's folder (commands asked), as the folder dialog's "Allow" stores it. */
function seedGrant(folder) {
  const pin = statSync(folder, { bigint: true });
  const grant = { id: randomBytes(16).toString("hex"), path: folder, dev: Number(pin.dev), ino: Number(pin.ino), ceiling: { write: "allow", exec: "ask" }, used_ms: Date.now() };
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(join(appData, "agent-folder-grants.json"), JSON.stringify({ version: 1, grants: [grant] }), { mode: 0o600 });
}

/** What the model answers next: one action or a final answer per turn. */
async function scriptModel(modelsUrl, turn) {
  const reply = await fetch(`${modelsUrl}/__standin/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ provider: "anthropic", text: JSON.stringify(turn), times: 1 }),
  });
  assert.equal(reply.status, 200, "the models stand-in takes the answer");
}

/** The bodies of the model calls the stand-in received, oldest first. */
async function modelPrompts(modelsUrl) {
  const reply = await fetch(`${modelsUrl}/__standin/requests?path=/v1/messages`);
  assert.equal(reply.status, 200);
  const listed = await reply.json();
  const requests = Array.isArray(listed) ? listed : listed.requests;
  return requests.map((r) => Buffer.from(r.body ?? "", "base64").toString("utf8"));
}

test("a desk's granted tool server and documents reach its runs", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the runs need the models stand-in");
  assert.ok(existsSync(MEMORY), `the pinned servers are installed in ${peers} (scripts/setup)`);
  mkdirSync(shots, { recursive: true });
  mkdirSync(papers, { recursive: true });
  writeFileSync(join(papers, "launch.md"), `# Launch\n\n${LAUNCH}\n`);
  // Outside any repository, so the desk runs in the folder itself rather than a thread checkout.
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-desk-tools-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  seedGrant(root);

  const { page, origin, driver, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  // The composer has no provider or key fields: each run is pinned to the hosted API the stand-in
  // plays on its way to the bridge; the request as the desk sent it is kept.
  const sent = [];
  await page.route(`${origin}/__velmoria/invoke`, async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd !== "agent_run") return route.continue();
    sent.push(body.args.req);
    body.args.req = { ...body.args.req, provider_override: "anthropic-api", api_keys: { ANTHROPIC_API_KEY: "sk-e2e-tools" } };
    return route.continue({ postData: JSON.stringify(body) });
  });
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
