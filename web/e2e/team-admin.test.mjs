// The founding administrator end to end: after signing in through the identity stand-in and being
// made an admin of the signed-in workspace, the seeded member completes the team set-up wizard to
// "Workspace created" (the workspace made at the runtime stand-in with the invited seat), then on
// /settings of the new workspace changes that seat's role, invites a teammate, sends the same
// address again (reused), resends the invitation and revokes it. Started by run.sh with this
// file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

test("The seeded admin founds a workspace, then changes a role, invites, resends and revokes", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const tenant = "harbour-labs-team";
  const seated = "ines@harbour.test";
  const invited = "joe@harbour.test";
  const next = () => page.getByRole("button", { name: "Continue" }).click();

  // Creation is authorized by an admin seat in a workspace of the signed-in session's organisation.
  // Sign-in keeps the session of Norv, where the seeded member holds only a member seat
  // (docs/standins.md), so an admin invites them as an admin there and they accept, through the
  // stand-in's control routes.
  await step("the seeded member is made an admin of the signed-in workspace", async () => {
    const workspace = await bridge("auth_active_tenant", {});
    assert.equal(workspace, "norv");
    const control = async (what, body) => {
      const answer = await fetch(`${runtimeUrl}/__standin/${what}`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      });
      const text = await answer.text();
      assert.equal(answer.status, 200, text);
      return JSON.parse(text);
    };
    const { invitation_id } = await control("team/invite", { tenant_id: workspace, email: "dev@velmoria.test", role: "admin" });
    await control("team/accept", { tenant_id: workspace, invitation_id, user_id: "user_01VELMORIADEV", name: "Dev Member" });
    const roster = await bridge("team_members_list", { tenantId: workspace });
    assert.equal(roster.find((row) => row.user_id === "user_01VELMORIADEV")?.role, "admin");
  });

  await step("fills the wizard: name, no source, one invited member, the defaults", async () => {
    await page.goto(`${origin}/onboarding/team-admin/`);
    await page.getByRole("heading", { name: "Set up the company brain" }).waitFor();
    await page.getByLabel("Company name").fill("Harbour Labs");
    assert.equal(await page.getByLabel("Workspace address").inputValue(), tenant);
    await next();
    await next();
    await page.getByLabel("Email").fill(seated);
    await page.getByLabel("Role").selectOption("member");
    await next();
    await next();
    await page.getByText(`Harbour Labs · ${tenant} · 1 invitation · 0 runtime permissions`).waitFor();
  });

  await step("completes the set-up to Workspace created", async () => {
    await page.getByRole("button", { name: "Complete setup" }).click();
    await page.getByRole("heading", { name: "Workspace created" }).waitFor();
    await page.getByText(/^You are this workspace's founding admin\. Your token is stored in your system credential store\./).waitFor();
    // The proven setup makes the new workspace the active one.
    assert.equal((await bridge("tenant_list")).find((row) => row.is_active)?.tenant_id, tenant);
  });

  const members = page.getByTestId("team-members");
  const invitations = page.getByTestId("team-invitations");

  await step("Settings of the new workspace lists the founder and the invited seat", async () => {
    await page.goto(`${origin}/settings/#settings-part-workspaces`);
    await page.locator("#scope-select").selectOption({ label: "Harbour Labs" });
    await members.locator("li", { hasText: seated }).waitFor();
    assert.equal(await members.locator("li").count(), 2);
    assert.equal(await page.getByLabel(`Role ${seated}`).inputValue(), "member");
  });

  await step("changes the seat's role to viewer", async () => {
    const answered = nextAnswer(page, origin, "team_member_upsert");
    await page.getByLabel(`Role ${seated}`).selectOption("viewer");
    assert.ok(await answered, "the role change was refused");
    await members.locator("li", { hasText: seated }).getByText("Active").waitFor();
    const roster = await bridge("team_members_list", { tenantId: tenant });
    assert.equal(roster.find((row) => row.email === seated || row.user_id === seated)?.role, "viewer");
    assert.equal(await page.getByLabel(`Role ${seated}`).inputValue(), "viewer");
  });

  await step("invites a member", async () => {
    await page.getByLabel("Email", { exact: true }).fill(invited);
    await page.getByRole("button", { name: "Invite", exact: true }).click();
    await page.getByTestId("team-invitation-note").filter({ hasText: "Invitation sent." }).waitFor();
    await invitations.locator("li", { hasText: invited }).waitFor();
  });

  await step("sends the same address again: the waiting invitation is reused", async () => {
    await page.getByLabel("Email", { exact: true }).fill(invited);
    await page.getByRole("button", { name: "Invite", exact: true }).click();
    await page.getByTestId("team-invitation-note").filter({ hasText: "nothing new was sent" }).waitFor();
    // The list reads again after the answer: count once it shows the invitation.
    await invitations.locator("li", { hasText: invited }).waitFor();
    assert.equal(await invitations.locator("li", { hasText: invited }).count(), 1);
  });

  await step("resends it", async () => {
    const answered = nextAnswer(page, origin, "team_invitation_resend");
    await invitations.locator("li", { hasText: invited }).getByRole("button", { name: "Resend" }).click();
    const resent = await answered;
    assert.ok(resent, "the resend was refused");
    assert.equal(resent.email, invited);
    await invitations.locator("li", { hasText: invited }).waitFor();
    assert.equal(await page.getByTestId("team-invitations-error").count(), 0);
  });

  await step("revokes it", async () => {
    // The revoke answers nothing on success, so its reply is read whole for a refusal.
    const answered = page
      .waitForResponse((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === "team_invitation_revoke")
      .then((r) => r.json());
    await invitations.locator("li", { hasText: invited }).getByRole("button", { name: "Revoke" }).click();
    const reply = await answered;
    assert.ok("ok" in reply && !("error" in reply), `the revoke was refused: ${JSON.stringify(reply)}`);
    await page.getByText("No invitations are waiting.").waitFor();
    assert.deepEqual(await bridge("team_invitations_list", { tenantId: tenant }), []);
  });

  await step("raised no page error", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
