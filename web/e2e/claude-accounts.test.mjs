// The Claude section of Connect end to end, on the programs stand-in's `claude` (first on PATH,
// run.sh with VELMORIA_STANDIN_CLI): after signing in, link one account by pasting the sign-in
// code and a second one whose sign-in finishes in the browser (the stand-in's release), put the
// second up with the arrow button and the last to the top by dragging, sign one in again, narrow
// another to fewer workspaces, and remove it (its slot signed out, the inference pool read again). Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, STEP_TIMEOUT_MS, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CODE = "E2E-PASTED-CODE-5150";
const standinHome = join(homedir(), ".velmoria-standin-cli");
const AMBIENT = ["Default (~/.claude login)", null]; // this computer's own login, never signed in here
const AMBIENT_ROW = "Claude on this computer"; // the same login as the page names it

// Each slot signs in as an account of its own: the "work" slot's identity differs from the rest.
const SCENARIO = {
  programs: { claude: { accepted_code: CODE, account: { email: "ana@velmoria.test", uuid: "0b6f2c1e-0000-4000-8000-000000000001" } } },
  rules: [
    {
      program: "claude",
      env: { CLAUDE_CONFIG_DIR: "*/work" },
      values: { account: { email: "ana.work@velmoria.test", uuid: "0b6f2c1e-0000-4000-8000-000000000002" } },
    },
  ],
};

/** Resolves once a `claude auth login` run waits for its release, then hands it over. */
async function releaseWaitingLogin() {
  const releases = join(standinHome, "releases");
  const deadline = Date.now() + STEP_TIMEOUT_MS;
  while (!(existsSync(releases) && readdirSync(releases).some((name) => name.startsWith("claude-login.waiting.")))) {
    if (Date.now() > deadline) throw new Error("no claude sign-in waited for its release");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  writeFileSync(join(releases, "claude-login"), "");
}

test("Claude accounts: link by code and by browser, reorder by button and drag, sign in again, narrow, remove", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  mkdirSync(standinHome, { recursive: true });
  writeFileSync(join(standinHome, "scenario.json"), JSON.stringify(SCENARIO));

  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-claude-accounts");
  const row = (label) => section.locator("li.list-row", { hasText: label });
  const tenant = async () => {
    const workspaces = await bridge("tenant_list");
    return (workspaces.find((w) => w.is_active) ?? workspaces[0]).tenant_id;
  };
  const listed = async () => (await bridge("claude_accounts_list", { tenantId: await tenant() })).map((a) => [a.label, a.email]);
  const slots = {};

  await step("links an account with the code pasted from the sign-in page", async () => {
    await page.goto(`${origin}/connect/#connect-claude-accounts`);
    await section.getByText("Claude Code is installed.").waitFor();
    // Nothing linked yet: only this computer's own login, whose files show no sign-in; the
    // program may hold one they do not show, so the row is not checked yet.
    await row(AMBIENT_ROW).getByText("Not checked yet").waitFor();
    await section.getByLabel("Name for this account").fill("Personal");
    const begun = nextAnswer(page, origin, "claude_accounts_login_begin");
    await section.getByRole("button", { name: "Link account" }).click();
    slots.personal = (await begun).config_dir;
    await section.getByRole("button", { name: "Reopen the sign-in page" }).waitFor();
    await section.getByLabel("Code from the sign-in page").fill(CODE);
    await section.getByRole("button", { name: "Finish with this code" }).click();
    await section.getByText("The account is linked.").waitFor();
    await row("Personal").getByText("ana@velmoria.test").waitFor();
    // The first link seats this computer's own login at the head of the rotation.
    assert.deepEqual(await listed(), [AMBIENT, ["Personal", "ana@velmoria.test"]]);
    assert.ok(existsSync(join(slots.personal, ".credentials.json")), "the slot holds the sign-in");
    assert.ok(!(await page.content()).includes(CODE), "the pasted code is not kept on the page");
  });

  await step("links a second account whose sign-in finishes in the browser", async () => {
    await section.getByLabel("Name for this account").fill("Work");
    const begun = nextAnswer(page, origin, "claude_accounts_login_begin");
    await section.getByRole("button", { name: "Link account" }).click();
    slots.work = (await begun).config_dir;
    await section.getByText("Waiting for the sign-in to finish in your browser…").waitFor();
    await releaseWaitingLogin();
    await row("Work").getByText("ana.work@velmoria.test").waitFor({ timeout: STEP_TIMEOUT_MS });
    assert.deepEqual(await listed(), [AMBIENT, ["Personal", "ana@velmoria.test"], ["Work", "ana.work@velmoria.test"]]);
  });

  await step("moves the second account up with its arrow button", async () => {
    const reordered = nextAnswer(page, origin, "claude_accounts_reorder");
    await section.getByRole("button", { name: "Move Work up" }).click();
    await reordered;
    assert.deepEqual(await section.locator("li.list-row strong").allInnerTexts(), [AMBIENT_ROW, "Work", "Personal"]);
    assert.deepEqual((await listed()).map(([label]) => label), [AMBIENT[0], "Work", "Personal"], "the order the back end kept");
  });

  await step("drags the last account to the top", async () => {
    const reordered = nextAnswer(page, origin, "claude_accounts_reorder");
    await row("Personal").dragTo(row(AMBIENT_ROW));
    await reordered;
    assert.deepEqual(await section.locator("li.list-row strong").allInnerTexts(), ["Personal", AMBIENT_ROW, "Work"]);
    assert.deepEqual((await listed()).map(([label]) => label), ["Personal", AMBIENT[0], "Work"], "the order the back end kept");
    await row("Personal").getByText("Tried first").waitFor();
  });

  await step("signs the second account in again with a code", async () => {
    const begun = nextAnswer(page, origin, "claude_accounts_reauth_begin");
    await row("Work").getByRole("button", { name: "Sign in again" }).click();
    assert.equal((await begun).config_dir, slots.work, "the account's own slot signs in again");
    await section.getByLabel("Code from the sign-in page").fill(CODE);
    await section.getByRole("button", { name: "Finish with this code" }).click();
    await section.getByText("The account is linked.").waitFor();
    await section.getByLabel("Code from the sign-in page").waitFor({ state: "detached" });
    assert.deepEqual((await listed()).map(([label]) => label), ["Personal", AMBIENT[0], "Work"], "still one account, in its place");
    assert.ok(existsSync(join(slots.work, ".credentials.json")));
  });

  await step("narrows the first account to every workspace but one", async () => {
    const matrix = page.locator("#connect-claude-accounts-grants");
    const boxes = matrix.locator("tr", { hasText: "Personal" }).getByRole("checkbox");
    const count = await boxes.count();
    assert.ok(count >= 2, `at least two workspaces to choose from, got ${count}`);
    for (let i = 0; i < count; i += 1) assert.equal(await boxes.nth(i).isChecked(), true, "an unrestricted account serves all");
    const replaced = nextAnswer(page, origin, "claude_account_grants_replace");
    await boxes.first().click();
    await replaced;
    await matrix.locator("tr", { hasText: "Personal" }).getByText("Narrowed").waitFor();
    assert.equal(await boxes.first().isChecked(), false);
    for (let i = 1; i < count; i += 1) assert.equal(await boxes.nth(i).isChecked(), true, "every other workspace stays");
    const grants = await bridge("claude_account_grants_list", { tenantId: await tenant() });
    const personal = grants.find((g) => g.label === "Personal");
    const work = grants.find((g) => g.label === "Work");
    assert.equal(personal.unrestricted, false);
    assert.equal(new Set(personal.granted_workspaces).size, count - 1, JSON.stringify(personal));
    assert.equal(work.unrestricted, true, "the other account is untouched");
  });

  await step("removes the first account and signs its slot out; the pool on the page reads again", async () => {
    await page.locator("#connect-inference-pool").getByText("Claude Code is installed.").waitFor();
    const removed = nextAnswer(page, origin, "claude_accounts_remove");
    // Only a read made after the change answers this: the account panel tells the pool.
    const poolReread = nextAnswer(page, origin, "machine_account_cli_snapshot");
    await row("Personal").getByRole("button", { name: "Remove" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    await removed;
    await poolReread;
    await row("Personal").waitFor({ state: "detached" });
    assert.deepEqual(await listed(), [AMBIENT, ["Work", "ana.work@velmoria.test"]]);
    assert.ok(!existsSync(join(slots.personal, ".credentials.json")), "the removed slot holds no sign-in");
    assert.ok(existsSync(join(slots.work, ".credentials.json")), "the other slot keeps its sign-in");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
