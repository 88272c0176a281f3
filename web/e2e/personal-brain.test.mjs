// The member's personal brain end to end: after signing in through the identity stand-in and
// turning on the personal workspace (unlocked in this window with its password), Home adds a
// to-do and clears it, the floor card reads the journal the runtime stand-in holds for the
// workspace, and the Daily Journal's pre-roll lists a repository this test made, committed in
// today; the window moves inside the page, as a reload locks the private workspace again. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL = "e2e-personal-credential-0123456789";

// A repository of one commit dated now, by Debian's git, under the system's temporary folder.
function makeRepository(t) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-journal-repo-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const git = (...args) =>
    execFileSync("git", ["-C", root, ...args], {
      env: { ...process.env, GIT_AUTHOR_NAME: "E2E", GIT_AUTHOR_EMAIL: "e2e@velmoria.test", GIT_COMMITTER_NAME: "E2E", GIT_COMMITTER_EMAIL: "e2e@velmoria.test" },
    });
  git("init", "-q");
  writeFileSync(join(root, "notes.md"), "a line\n");
  git("add", "notes.md");
  git("commit", "-q", "-m", "Write the first journal note");
  return root;
}

test("Home adds and clears a to-do and shows the floor card; the journal lists a repository", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const repository = makeRepository(t);
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let personal = null;

  await step("turns on the personal workspace and unlocks it", async () => {
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    personal = enabled.personal_scope_id;
    // The journal the runtime holds for the workspace, in place before the window opens it: a
    // reload would lock the private workspace again.
    const seeded = await fetch(`${runtimeUrl}/__standin/personal/journal`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        tenant_id: personal,
        entries: [
          { entry_id: "e1", floor: "Calm", body: "river walk", ts: "2026-11-01T08:00:00Z" },
          { entry_id: "e2", floor: "Calm", body: "river again", ts: "2026-11-02T08:00:00Z" },
          { entry_id: "e3", floor: "Grief", body: "missed it", ts: "2026-11-03T08:00:00Z" },
        ],
      }),
    });
    assert.equal(seeded.status, 200);
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
  });

  await step("adds a to-do with a priority and clears it", async () => {
    await page.getByText("No to-dos yet.").waitFor();
    await page.getByLabel("New to-do").fill("  Call the plumber  ");
    await page.getByLabel("Priority").selectOption("high");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const row = page.locator("li", { hasText: "Call the plumber" });
    await row.waitFor();
    assert.match(await page.getByText(/^To-dos · /).first().innerText(), /1 open/);
    await row.getByRole("button", { name: "Clear" }).click();
    await page.getByText("No to-dos yet.").waitFor();
  });

  await step("shows the floor card from the workspace's journal", async () => {
    await page.getByText("Mostly Calm").first().waitFor();
    await page.getByText("3 readings", { exact: false }).first().waitFor();
  });

  await step("the Daily Journal's work block lists the repository made for it", async () => {
    // Inside the page, so the window's unlock holds.
    await page.locator('a[href="/agents/daily-journal/"]').first().click();
    await page.getByTestId("preroll-window").waitFor();
    await page.getByLabel("Repository folder (full path)").fill(repository);
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const work = page.locator('[data-testid="preroll-work"][data-status="ok"]');
    await work.waitFor();
    await work.getByText(basename(repository)).waitFor();
    assert.match(await work.innerText(), /1 commit/);
    await page.getByTestId("repository").getByText(repository).waitFor();
  });

  assert.deepEqual(pageErrors, []);
});
