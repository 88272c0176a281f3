// The Codex section of Connect end to end, on the programs stand-in's `codex` (first on PATH,
// run.sh with VELMORIA_STANDIN_CLI and its demo scenario, whose `codex login` in an account slot
// writes the slot's sign-in by itself a few seconds after printing its address): after signing in,
// link an account, rename it, and remove it (its slot signed out). Started by run.sh with this
// file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, STEP_TIMEOUT_MS, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const AMBIENT = "Default (~/.codex login)"; // the back end's label for this computer's own login
const AMBIENT_ROW = "Codex on this computer"; // the same login as the page names it
const EMAIL = "dev@velmoria.test"; // the demo scenario's Codex account

test("Codex accounts: link (the sign-in finishes by itself), rename, remove", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `codex` is the stand-in's");
  mkdirSync(shots, { recursive: true });

  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-codex-accounts");
  const row = (label) => section.locator("li.list-row", { hasText: label });
  const listed = async () => {
    const workspaces = await bridge("tenant_list");
    const tenantId = (workspaces.find((w) => w.is_active) ?? workspaces[0]).tenant_id;
    return (await bridge("codex_accounts_list", { tenantId })).map((a) => [a.label, a.email]);
  };
  let slot = null;

  await step("links an account; the sign-in completes without a code", async () => {
    await page.goto(`${origin}/connect/#connect-codex-accounts`);
    await section.getByText("Codex is installed.").waitFor();
    await row(AMBIENT_ROW).getByText("Needs sign-in").waitFor();
    await section.getByLabel("Name for this account").fill("Laptop");
    const begun = nextAnswer(page, origin, "codex_accounts_login_begin");
    await section.getByRole("button", { name: "Link account" }).click();
    const begin = await begun;
    slot = begin.config_dir;
    assert.match(begin.authorize_url, /^https:\/\/auth\.openai\.com\/oauth\/authorize\?/);
    await section.getByText("Waiting for the sign-in to finish in your browser…").waitFor();
    await section.getByRole("button", { name: "Reopen the sign-in page" }).waitFor();
    assert.equal(await section.getByLabel("Code from the sign-in page").count(), 0, "Codex has no code box");
    await section.getByText("The account is linked.").waitFor({ timeout: STEP_TIMEOUT_MS });
    await row("Laptop").getByText(EMAIL).waitFor();
    assert.deepEqual(await listed(), [["Laptop", EMAIL]]);
    assert.ok(existsSync(join(slot, "auth.json")), "the slot holds the sign-in");
  });

  await step("renames it; the account keeps its place and sign-in", async () => {
    await row("Laptop").getByRole("button", { name: "Rename" }).click();
    await section.getByLabel("New name").fill("  Travel laptop ");
    const relabelled = nextAnswer(page, origin, "codex_accounts_relabel");
    await section.getByRole("button", { name: "Save name" }).click();
    await relabelled;
    await row("Travel laptop").getByText(EMAIL).waitFor();
    assert.deepEqual(await listed(), [["Travel laptop", EMAIL]]);
    assert.ok(existsSync(join(slot, "auth.json")), "renaming leaves the slot as it was");
  });

  await step("removes it and signs its slot out", async () => {
    const removed = nextAnswer(page, origin, "codex_accounts_remove");
    await row("Travel laptop").getByRole("button", { name: "Remove" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    await removed;
    await row("Travel laptop").waitFor({ state: "detached" });
    // Nothing linked any more: the list is this computer's own login again.
    await row(AMBIENT_ROW).waitFor();
    assert.deepEqual(await listed(), [[AMBIENT, null]]);
    assert.ok(!existsSync(join(slot, "auth.json")), "the removed slot holds no sign-in");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
