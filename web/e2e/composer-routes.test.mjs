// The composer's account, model and effort choices end to end, each run finishing: on a Codex
// account linked over the stand-in `codex` (its demo sign-in finishes by itself), on the
// workspace's Anthropic key (the models stand-in answers and shows the model and the effort's
// token budget it received), and on the company subscription of the team workspace (the stand-in
// `claude` shows the `--model` and `--effort` it was started with). The folder is picked with the
// chooser (`{"folder_choice":…}`), and "@" in the task lists its files. The stand-in programs
// play the model's answer with rules taken once each. Started by run.sh with this file's name
// (and VELMORIA_STANDIN_CLI, VELMORIA_STANDIN_MODELS).
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { nextAnswer, startSignedInApp, STEP_TIMEOUT_MS } from "./harness.mjs";
import { artefacts, grantedProject, modelRequests, prepareRun, runStoppingStepper, viewDevelopmentWorkspace } from "./desk-setup.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const standinHome = join(homedir(), ".velmoria-standin-cli");
const TENANT = "velmoria-dev";
const PLAIN_KEY = "sk-e2e-composer-key-5b2d";
const CODEX_ANSWER = "Listed the notes on your Codex account.";
const KEY_ANSWER = "Summarised the plan with your key.";
const COMPANY_ANSWER = "Checked the plan on the company subscription.";

/** The demo scenario with the model's final answers as rules taken once each, ahead of its own. */
function writeScenario() {
  const demo = JSON.parse(readFileSync(join(here, "../../standins/clis/demo-scenario.json"), "utf8"));
  const final = (text) => JSON.stringify({ final: text });
  const rules = [
    { note: "the Codex run's one turn", program: "codex", args: ["exec"], times: 1, values: { answer: final(CODEX_ANSWER) } },
    { note: "the company run's one turn", program: "claude", args: ["--max-turns"], times: 1, values: { answer: final(COMPANY_ANSWER) } },
  ];
  mkdirSync(standinHome, { recursive: true });
  writeFileSync(join(standinHome, "scenario.json"), JSON.stringify({ ...demo, rules: [...rules, ...demo.rules] }));
}

/** Each run of `program` the stand-in logged, with its arguments and settings. */
function runsOf(program) {
  const runs = [];
  for (const line of readFileSync(join(standinHome, "invocations.jsonl"), "utf8").split("\n")) {
    if (line.trim() === "") continue;
    const entry = JSON.parse(line);
    if (entry.phase === "start" && entry.program === program) runs.push(entry);
  }
  return runs;
}

async function post(url, body) {
  const reply = await fetch(url, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  assert.equal(reply.status, 200, `${url}: ${await reply.clone().text()}`);
}

/** The Anthropic calls the models stand-in received: the key sent and the body read. */
async function anthropicCalls(modelsUrl) {
  return (await modelRequests(modelsUrl)).map((r) => ({
    key: r.headers.find(([name]) => name.toLowerCase() === "x-api-key")?.[1] ?? null,
    body: JSON.parse(Buffer.from(r.body ?? "", "base64").toString("utf8")),
  }));
}

test("the composer runs on a Codex account, an API key and the company subscription, with the model and effort chosen", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `codex` and `claude` are the stand-in's");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the key run needs the models stand-in");
  writeScenario();
  const root = grantedProject(t, "velmoria-composer-", { "notes/plan.md": "# Plan\n\nShip the Acme pilot.\n" });

  const { page, origin, driver, bridge, pageErrors, runtimeUrl, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  const composer = page.locator(".agent-desk");
  let run = null;
  const step = runStoppingStepper(t, page, () => run);
  const startRun = async (task) => {
    await composer.getByRole("textbox", { name: "Task" }).fill(task);
    run = nextAnswer(page, origin, "agent_run");
    run.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
    const sent = page.waitForRequest((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.postData() ?? "{}").cmd === "agent_run");
    await composer.getByRole("button", { name: "Start the run" }).click();
    return { req: JSON.parse((await sent).postData()).args.req, result: run };
  };
  // The answer is the turn's own, shown once (not again under how the run ended).
  const turnAnswer = () => composer.getByLabel("Answer");

  await step("in the team workspace, links a Codex account, a Claude account and adds an Anthropic key", async () => {
    await viewDevelopmentWorkspace(page, origin, "/connect/#connect-codex-accounts");
    assert.equal((await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id, TENANT);
    const codex = page.locator("#connect-codex-accounts");
    await codex.getByText("Codex is installed.").waitFor();
    await codex.getByLabel("Name for this account").fill("Laptop");
    await codex.getByRole("button", { name: "Link account" }).click();
    await codex.getByText("The account is linked.").waitFor({ timeout: STEP_TIMEOUT_MS });
    // The company subscription runs on a Claude sign-in of this computer's member.
    const begun = await bridge("claude_accounts_login_begin", { tenantId: TENANT, label: "Work" });
    const linked = await bridge("claude_accounts_login_complete", { tenantId: TENANT, loginId: begun.login_id, code: "DEMO-CODE" });
    assert.equal(linked.status, "linked", JSON.stringify(linked));
    await page.goto(`${origin}/settings/#settings-api-keys`);
    const keys = page.locator("#settings-api-keys");
    await keys.getByLabel("Provider").selectOption("claude");
    await keys.getByLabel("Name", { exact: true }).fill("Team key");
    await keys.getByLabel("API key").fill(PLAIN_KEY);
    await keys.getByRole("button", { name: "Add key" }).click();
    await keys.locator(".key-row", { hasText: "Team key" }).waitFor();
    await post(`${runtimeUrl}/__standin/retrieval/seed`, {
      tenant_id: TENANT,
      replace: true,
      chunks: [{ chunk_id: "c-plan", source_uri: "https://docs.velmoria.test/acme/plan", text: "The plan is to ship the Acme pilot in May." }],
    });
  });

  await step("the desk's folder is picked with the chooser, and @ lists its files", async () => {
    await page.goto(`${origin}/agents/research/`);
    await page.locator('img.portrait[data-desk="research"]').waitFor();
    driver.send({ folder_choice: root });
    await composer.getByRole("button", { name: "Choose a folder…" }).click();
    await composer.getByText(`In ${root.split("/").at(-1)}`).waitFor();
    const task = composer.getByRole("textbox", { name: "Task" });
    await task.fill("");
    await task.pressSequentially("Summarise @pla");
    const menu = composer.getByRole("listbox", { name: "Files in the folder" });
    await menu.getByRole("option", { name: "notes/plan.md" }).click();
    assert.equal(await task.inputValue(), "Summarise notes/plan.md ");
  });

  await step("a run on the Codex account finishes", async () => {
    await composer.getByLabel("Account").selectOption({ label: "Codex: Laptop (dev@velmoria.test)" });
    await composer.getByText("Codex picks its own model and effort.").waitFor();
    const before = runsOf("codex").length;
    const { req, result } = await startRun("List my notes.");
    assert.equal(req.provider_override, "openai-codex");
    assert.ok(req.account_id, "the linked account is named");
    assert.equal(req.model, undefined);
    const answer = await result;
    assert.equal(answer.stop_reason, "completed", JSON.stringify(answer));
    assert.equal(answer.final_answer, CODEX_ANSWER);
    await turnAnswer().getByText(CODEX_ANSWER).first().waitFor();
    const exec = runsOf("codex").slice(before).filter((r) => r.argv.includes("exec"));
    assert.equal(exec.length, 1, "one turn on Codex");
    assert.ok(exec[0].env?.CODEX_HOME, "it ran in the linked account's slot");
  });

  await step("a run on the Anthropic key finishes, its model and effort reaching the provider", async () => {
    await post(`${modelsUrl}/__standin/answers`, { provider: "anthropic", text: JSON.stringify({ final: KEY_ANSWER }), times: 1 });
    await composer.getByLabel("Account").selectOption({ label: "Anthropic key: Team key" });
    await composer.getByLabel("Model").selectOption({ label: "Claude Opus" });
    await composer.getByLabel("Effort").selectOption({ label: "High" });
    const { req, result } = await startRun("Summarise the plan.");
    assert.deepEqual([req.provider_override, req.model, req.effort, req.api_keys], ["anthropic-api", "opus", "high", undefined]);
    const answer = await result;
    assert.equal(answer.stop_reason, "completed", JSON.stringify(answer));
    await turnAnswer().getByText(KEY_ANSWER).first().waitFor();
    const calls = await anthropicCalls(modelsUrl);
    assert.equal(calls.length, 1, "one turn on the key");
    assert.equal(calls[0].key, PLAIN_KEY, "the router revealed the chosen key account");
    assert.match(calls[0].body.model, /^claude-opus-/);
    assert.equal(calls[0].body.max_tokens, 8192, "high effort is its token budget");
    assert.ok(!(await page.content()).includes(PLAIN_KEY), "the key is nowhere on the page");
  });

  await step("a company-subscription run finishes, the stand-in claude started with the model and effort", async () => {
    await composer.getByLabel("Account").selectOption({ label: "The company's Claude subscription" });
    await composer.getByLabel("Model").selectOption({ label: "Claude Sonnet" });
    await composer.getByLabel("Effort").selectOption({ label: "Maximum" });
    const before = runsOf("claude").length;
    const { req, result } = await startRun("Check the plan.");
    assert.deepEqual([req.provider_override, req.company_subscription, req.model, req.effort], ["claude-max", true, "sonnet", "max"]);
    const answer = await result;
    assert.equal(answer.stop_reason, "completed", JSON.stringify(answer));
    await turnAnswer().getByText(COMPANY_ANSWER).first().waitFor();
    const turns = runsOf("claude").slice(before).filter((r) => r.argv.includes("--max-turns"));
    assert.equal(turns.length, 1, "one turn on the subscription");
    const argv = turns[0].argv;
    assert.equal(argv[argv.indexOf("--model") + 1], "sonnet");
    assert.equal(argv[argv.indexOf("--effort") + 1], "max");
  });

  await step("the choices are kept for the desk across a reload", async () => {
    await page.reload();
    await composer.getByLabel("Effort").waitFor();
    // The stored choice is read after mount and kept once the lists have loaded.
    await page.waitForFunction(() => {
      const label = [...document.querySelectorAll(".agent-desk label")].find((l) => l.firstChild?.textContent === "Account");
      return label?.querySelector("select")?.value === "company";
    });
    assert.equal(await composer.getByLabel("Model").inputValue(), "sonnet");
    assert.equal(await composer.getByLabel("Effort").inputValue(), "max");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
