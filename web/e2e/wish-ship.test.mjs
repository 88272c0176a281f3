// Shipping a build wish's changes end to end: after signing in, a wish of the development
// workspace triaged to the build lane opens from its address (?wish=), its ship section reads a
// project folder already allowed for agents (a git repository whose origin is a bare repository
// under the system's temporary folder), commits the one changed file on the wish's own branch (the
// commit holds that file only), and a publish to that folder remote is refused in a sentence.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// A build of the test preset is not a release, so the application data folder carries ".dev".
const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");

/** Allows agents in `folder`, as the folder dialog's "Allow" stores it. */
function seedGrant(folder) {
  const pin = statSync(folder, { bigint: true });
  const registry = {
    version: 1,
    grants: [{ id: randomBytes(16).toString("hex"), path: folder, dev: Number(pin.dev), ino: Number(pin.ino), ceiling: { write: "allow", exec: "ask" }, used_ms: Date.now() }],
  };
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(join(appData, "agent-folder-grants.json"), JSON.stringify(registry), { mode: 0o600 });
}

function git(cwd, ...args) {
  const run = spawnSync("git", args, { cwd, encoding: "utf8" });
  assert.equal(run.status, 0, `git ${args.join(" ")}: ${run.stderr}`);
  return run.stdout.trim();
}

test("a build wish's changes are committed on its own branch and published", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const scratch = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-wish-ship-")));
  t.after(() => rmSync(scratch, { recursive: true, force: true }));
  const origin = join(scratch, "origin.git");
  const project = join(scratch, "app");
  mkdirSync(project);
  git(scratch, "init", "--bare", "--initial-branch=main", origin);
  git(project, "init", "--initial-branch=main");
  git(project, "config", "user.name", "Ana Test");
  git(project, "config", "user.email", "ana@example.test");
  writeFileSync(join(project, "README.md"), "app\n");
  git(project, "add", "README.md");
  git(project, "commit", "-m", "First");
  git(project, "remote", "add", "origin", origin);
  seedGrant(project);
  // What the build changed, and a file it did not touch that must stay out of the commit.
  writeFileSync(join(project, "notion.md"), "Notion sync\n");
  writeFileSync(join(project, "scratch.txt"), "not for the commit\n");

  const { page, origin: app, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const tenant = "velmoria-dev";
  let wishId = null;
  const ship = page.getByTestId("wish-ship");

  await step("a build wish of the development workspace", async () => {
    await page.goto(`${app}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    wishId = (await bridge("wish_submit", { tenantId: tenant, rawText: "Sync Notion pages" })).wish.id;
    const verdict = await bridge("wish_triage", { tenantId: tenant, wishId, classification: { lane: "build", confidence: 0.99, signal_subroute: null } });
    assert.equal(verdict.wish.lane, "build");
    // Its build has run: there are changes to ship.
    const now = new Date();
    const outcome = {
      build_id: "run-e2e-ship-1",
      artifact_ref: null,
      ok: true,
      stop_reason: "completed",
      estimated_steps: null,
      actual_steps: 3,
      used_fallback: false,
      model: "auto",
      effort: "auto",
      account_id: null,
      started_at: new Date(now.getTime() - 60_000).toISOString(),
      finished_at: now.toISOString(),
    };
    const built = await bridge("wish_build_outcome", { tenantId: tenant, wishId, outcome });
    assert.equal(built.build_id, "run-e2e-ship-1");
  });

  await step("the wish opens from its address with its ship section", async () => {
    await page.goto(`${app}/wishes/?wish=${encodeURIComponent(wishId)}`);
    await ship.waitFor();
    assert.equal(await ship.getByLabel("Branch for this wish").inputValue(), `wish/${wishId.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 24)}`);
  });

  const branch = () => ship.getByLabel("Branch for this wish").inputValue();

  await step("the folder is read: its branch and where it pushes", async () => {
    await ship.getByLabel("Folder with the changes").fill(project);
    const status = nextAnswer(page, app, "ship_status");
    await ship.getByRole("button", { name: "Check the folder" }).click();
    assert.equal((await status).is_repo, true);
    await ship.getByText("Branch main").waitFor();
    await ship.getByText(`Pushes to ${origin}`).waitFor();
  });

  await step("the changed file is committed on the wish's branch", async () => {
    await ship.getByLabel("Files to commit (one path per line)").fill("notion.md");
    await ship.getByLabel("Commit message").fill("Sync Notion pages");
    await ship.getByRole("button", { name: "Commit" }).click();
    const name = await branch();
    await ship.getByText(new RegExp(`^Committed [0-9a-f]+ on ${name.replace("/", "\\/")}\\.$`)).waitFor();
    assert.equal(git(project, "rev-parse", "--abbrev-ref", "HEAD"), name);
    assert.equal(git(project, "show", "--name-only", "--format=", "HEAD"), "notion.md");
  });

  await step("publishing to a folder on this computer is refused in a sentence, and nothing is pushed", async () => {
    await ship.getByLabel("Pull request title").fill("Sync Notion pages");
    await ship.getByRole("button", { name: "Publish" }).click();
    const name = await branch();
    // A remote that is a local folder would run that repository's hooks as the member.
    await ship.getByRole("alert").getByText(/this repository's remote is the folder .* on this computer/).waitFor();
    assert.equal(spawnSync("git", ["-C", origin, "rev-parse", "--verify", "--quiet", `refs/heads/${name}`]).status, 1, "nothing reached the origin");
  });

  assert.deepEqual(pageErrors, []);
});
