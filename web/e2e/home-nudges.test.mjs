// Home in each kind of workspace end to end: after signing in through the identity stand-in,
// the all-workspaces view's Home lists the seeded workspaces; a company
// workspace's Home points to where the personal priorities live and its linked-accounts strip
// shows a Claude account linked over the stand-in `claude`; the "Private" choice turns the private
// workspace on from its Home card; there the recovery-key nudge asks for a key, then for its
// backup once the runtime stand-in holds one, which "I have saved it" confirms. Started by run.sh
// with this file's name (and VELMORIA_STANDIN_CLI).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const COMPANY = "velmoria-dev";
const CREDENTIAL = "e2e-home-private-password-0123";


test("Home lands in the all-workspaces view and shows each workspace's cards and nudges", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const home = page.getByRole("heading", { name: "Home", level: 1 });
  // Inside the page, so the private workspace's unlock in this window holds.
  const homeAgain = async () => {
    const sidebar = page.locator("nav.sidebar");
    await sidebar.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
    await sidebar.getByRole("link", { name: "Home" }).click();
    await home.waitFor();
  };
  let personal = null;

  await step("lands in the all-workspaces view, whose Home lists the workspaces", async () => {
    await home.waitFor();
    // The window lands in the all-workspaces view or, when the sign-in's own workspace is chosen
    // first, in that one; the all-workspaces Home is what this step reads.
    if ((await page.locator("#scope-select").inputValue()) !== "master") await page.locator("#scope-select").selectOption({ label: "Master" });
    const list = page.getByTestId("master-home");
    for (const name of ["Velmoria Development", "Velmoria", "Norv"]) await list.getByRole("button", { name: `Open ${name}`, exact: true }).waitFor();
    await list.getByTestId(`summary-${COMPANY}`).waitFor();
    assert.equal(await page.getByText("Choose a workspace to see its command centre.").count(), 0);
  });

  await step("opens the company workspace: the personal sections point to their place, the strip shows a linked account", async () => {
    const begun = await bridge("claude_accounts_login_begin", { tenantId: COMPANY, label: "Work" });
    const linked = await bridge("claude_accounts_login_complete", { tenantId: COMPANY, loginId: begun.login_id, code: "DEMO-CODE" });
    assert.equal(linked.status, "linked", JSON.stringify(linked));
    await page.getByTestId("master-home").getByRole("button", { name: "Open Velmoria Development" }).click();
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    assert.equal((await bridge("tenant_list")).find((r) => r.is_active)?.tenant_id, COMPANY);
    const pointer = page.getByTestId("personal-elsewhere");
    await pointer.getByText(/live in a private workspace, never in a company's/).waitFor();
    assert.equal(await page.getByText(/personal_access/).count(), 0);
    const strip = page.getByTestId("linked-accounts");
    await strip.locator("li", { hasText: "Work" }).getByText(/Linked/).waitFor();
    // The set-up leads to the private workspace's own Home, its one way in.
    await pointer.getByRole("button", { name: "Set up your private workspace" }).click();
    await page.getByTestId("private-activation").waitFor();
  });

  await step("turns the private workspace on from the Private choice's Home", async () => {
    await page.locator("#scope-select").selectOption({ label: "Private" });
    const card = page.getByTestId("private-activation");
    await card.getByLabel("Password", { exact: true }).fill(CREDENTIAL);
    await card.getByLabel("The same password again").fill(CREDENTIAL);
    await card.getByRole("button", { name: "Turn it on" }).click();
    await page.getByTestId("recovery-nudge").waitFor();
    const row = (await bridge("tenant_list")).find((r) => r.is_active);
    assert.ok(row && row.tenant_id !== COMPANY, JSON.stringify(row));
    personal = row.tenant_id;
    // The private workspace belongs to one of the member's company workspaces.
    const companies = (await bridge("tenant_list")).filter((r) => r.tenant_id !== personal);
    const statuses = await Promise.all(companies.map((c) => bridge("tenant_personal_status", { tenantId: c.tenant_id }).catch(() => null)));
    assert.ok(statuses.some((s) => s?.personal_scope_id === personal), JSON.stringify(statuses));
    // The label the back end gave it stays stored; the interface names it by its one name.
    await page.locator(".topbar-slot", { hasText: /^Private$/ }).waitFor();
  });

  await step("the recovery-key nudge asks for a key, then for its backup, which it confirms", async () => {
    const nudge = page.getByTestId("recovery-nudge");
    assert.equal(await nudge.getAttribute("data-need"), "none");
    await nudge.getByRole("link", { name: "Set up a recovery key" }).waitFor();
    const setUp = await bridge("personal_recovery_setup", { tenantId: personal, personalCredential: CREDENTIAL });
    assert.ok(setUp.personal_recovery_code, "the stand-in issued a code");
    await homeAgain();
    await page.locator('[data-testid="recovery-nudge"][data-need="unconfirmed"]').waitFor();
    await page.getByRole("button", { name: "I have saved it" }).click();
    await page.getByText("Thanks. Your recovery key is backed up.").waitFor();
    assert.equal((await bridge("tenant_fact_summary", { tenantId: personal })).personal_key_backup_confirmed, true);
    await homeAgain();
    assert.equal(await page.getByTestId("recovery-nudge").count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});
