// Master's sessions and goals end to end: a first turn on the research desk reads a brief of the
// project folder; on Master that session is continued in place, in the desk's own run panel, with
// the model played by the models stand-in: the follow-up carries the first turn's read, its answer
// shows on the board (in the panel and on the session's row), and the page never leaves Master.
// With the personal workspace turned on and unlocked, a goal set in the board's goals widget is kept
// on the member's personal plane at the runtime stand-in and read back after a reload.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";
import { artefacts, grantedProject, modelPrompts, pinRunsToHostedApi, prepareRun, scriptModel, shots, startDeskRun, viewDevelopmentWorkspace } from "./desk-setup.mjs";

const BRIEF = "The launch code is JUNIPER-4.";
const FIRST_TASK = "What does the brief say?";
const FIRST_ANSWER = "The brief names the launch code JUNIPER-4.";
const FOLLOW_UP = "Which code should the launch use?";
const FOLLOW_UP_ANSWER = "Use JUNIPER-4 for the launch.";
const GOAL = "Close the Initech renewal";
const CREDENTIAL = "e2e-personal-credential-0123456789";

test("a session is continued in place on Master and a goal set there is read back after a reload", async (t) => {
  prepareRun();
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  const root = grantedProject(t, "velmoria-master-sessions-", { "brief.md": BRIEF });

  const { page, origin, bridge, pageErrors, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  const { sent, invoked } = await pinRunsToHostedApi(page, origin, "sk-e2e-master");
  const step = stepper(t, page, shots);

  const startRun = (where, task) => startDeskRun(page, origin, task, { where, folder: root });

  await step("a first turn on the desk reads the brief", async () => {
    await scriptModel(modelsUrl, JSON.stringify({ action: { tool: "read_file", input: { path: "brief.md" } } }));
    await scriptModel(modelsUrl, JSON.stringify({ final: FIRST_ANSWER }));
    await viewDevelopmentWorkspace(page, origin, "/agents/research");
    await page.getByTestId("threads-empty").waitFor();
    const result = await startRun(page, FIRST_TASK);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    await page.getByTestId("threads").getByRole("listitem").filter({ hasText: "Finished" }).waitFor();
  });

  await step("on Master the session is continued in place and its answer shows there", async () => {
    await page.goto(`${origin}/master/`);
    const row = page.getByTestId("session").filter({ hasText: FIRST_TASK });
    await row.waitFor();
    await row.getByLabel("Latest answer").getByText(FIRST_ANSWER).waitFor();
    await row.getByRole("button", { name: `Continue “${FIRST_TASK}” here` }).click();
    const here = page.getByRole("region", { name: `Continuing “${FIRST_TASK}”` });
    // The session's earlier turn stands above the desk's own composer.
    await here.getByRole("region", { name: "This thread" }).getByText(FIRST_ANSWER).first().waitFor();

    await scriptModel(modelsUrl, JSON.stringify({ final: FOLLOW_UP_ANSWER }));
    const before = (await modelPrompts(modelsUrl)).length;
    const result = await startRun(here, FOLLOW_UP);
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.equal(result.final_answer, FOLLOW_UP_ANSWER);
    assert.equal(new URL(page.url()).pathname, "/master/", "the page stayed on Master");

    // The same thread, in the session's own workspace: the follow-up carried the first turn's read.
    const followUp = sent.at(-1);
    assert.equal(followUp.recall_tenant_id, "velmoria-dev");
    assert.equal(followUp.persona_slug, "research");
    assert.deepEqual(followUp.prior_history, [
      { kind: "action", tool: "read_file", input: JSON.stringify({ path: "brief.md" }), observation: BRIEF },
      { kind: "answer", text: `The member asked:\n${FIRST_TASK}\n\nHow the turn ended:\n${FIRST_ANSWER}` },
    ]);
    const prompts = await modelPrompts(modelsUrl);
    assert.equal(prompts.length, before + 1, "the follow-up asked the model once");
    assert.ok(prompts.at(-1).includes(BRIEF), "the follow-up's prompt holds what the first turn's read returned");

    await here.getByLabel("Answer").getByText(FOLLOW_UP_ANSWER).first().waitFor();
    // The board reads the session again: one session, two turns, the new answer on its row.
    const updated = page.getByTestId("session").filter({ hasText: FIRST_TASK });
    await updated.getByLabel("Latest answer").getByText(FOLLOW_UP_ANSWER).waitFor();
    await updated.getByText(/^2 turns/).waitFor();
    assert.equal(await page.getByTestId("session").filter({ hasText: FIRST_TASK }).count(), 1, "one session, listed once");
  });

  await step("a goal set on the board's goals widget is read back after a reload", async () => {
    // Goals are kept on the member's personal plane: the personal workspace, unlocked in this window.
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    const personal = enabled.personal_scope_id;
    const toMaster = async () => {
      // Within the page, so the workspace stays unlocked.
      await page.locator('a[href="/master/"]').first().click();
      await page.getByRole("heading", { name: "Master", level: 1 }).waitFor();
      return page.getByTestId("widget-goals");
    };
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
    const goals = await toMaster();
    await goals.getByText("No goals yet.").waitFor();
    await goals.getByLabel("Goal", { exact: true }).fill(GOAL);
    await goals.getByLabel("Words to match, separated by commas").fill("initech, renewal");
    const set = nextAnswer(page, origin, "personal_priority_goal_set");
    await goals.getByRole("button", { name: "Add goal" }).click();
    assert.equal(await set, null, "the goal was stored");
    await goals.getByText(GOAL, { exact: true }).waitFor();
    const setCall = invoked.find((b) => b.cmd === "personal_priority_goal_set");
    assert.equal(setCall.args.scopeId, personal, "kept in the personal workspace");

    // A reload locks the private workspace again (the window opens on it, behind its lock);
    // unlocked, the board reads the goal back.
    await page.reload();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.getByLabel("Your password").fill(CREDENTIAL);
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    const again = await toMaster();
    const row = again.locator("li", { hasText: GOAL });
    await row.waitFor();
    assert.match(await row.innerText(), /initech, renewal/);
    assert.doesNotMatch(await again.innerText(), new RegExp(setCall.args.goalId), "no goal id on the page");
    // What the board shows is what the runtime keeps on the member's personal plane.
    const listed = await bridge("personal_priority_goals_list", { scopeId: personal });
    assert.deepEqual(
      listed.goals.map((g) => [g.label, g.terms, g.weight, g.active]),
      [[GOAL, ["initech", "renewal"], 1.5, true]],
    );
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
