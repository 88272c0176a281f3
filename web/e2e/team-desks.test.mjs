// The team desks end to end: after signing in through the identity stand-in, the development
// workspace's chief-of-staff desk runs its weekly pass against the runtime stand-in, a proposed
// decision confirmed twice is saved once ("Already saved." the second time), and on the academy a
// certification opened, enrolled in and then shown installed, also after a reload. Started by
// run.sh with this file's name.
import assert from "node:assert/strict";
import { test } from "node:test";
import { signedInDesk, viewDevelopmentWorkspace } from "./desk-setup.mjs";

test("The weekly pass confirms a decision once, and an academy enrollment shows installed", async (t) => {
  const { page, origin, bridge, pageErrors, step } = await signedInDesk(t);
  const tenant = "velmoria-dev";

  await step("views the development workspace", async () => {
    await viewDevelopmentWorkspace(page, origin);
    assert.equal((await bridge("tenant_list")).find((r) => r.is_active)?.tenant_id, tenant);
  });

  const decisions = page.getByRole("region", { name: "Decisions" });

  await step("runs the chief-of-staff pass and sees its bundle", async () => {
    await page.goto(`${origin}/agents/chief-of-staff/`);
    await page.getByRole("button", { name: "Run the weekly pass" }).click();
    await decisions.waitFor({ timeout: 60_000 });
    assert.ok((await decisions.getByRole("listitem").count()) >= 1);
    await page.getByRole("region", { name: "Citations" }).waitFor();
    await page.getByText("A draft only: nothing has been sent.").waitFor();
  });

  await step("confirms a decision, then confirms it again: already saved", async () => {
    const first = decisions.getByRole("listitem").first();
    const confirm = first.getByRole("button", { name: "Confirm" });
    await confirm.click();
    await first.getByRole("status").filter({ hasText: /^Saved to the brain\.$/ }).waitFor();
    await confirm.click();
    await first.getByRole("status").filter({ hasText: /^Already saved\.$/ }).waitFor();
  });

  await step("browses the academy with the dropped listing told", async () => {
    await page.goto(`${origin}/academy/`);
    await page.getByText("1 certification could not be shown because its listing was malformed.").waitFor();
    await page.getByRole("button", { name: /^Details: / }).first().waitFor();
  });

  let name = "";
  await step("opens a certification, reads what the teammate learns and enrolls", async () => {
    const details = page.getByRole("button", { name: /^Details: / }).first();
    name = (await details.getAttribute("aria-label")).replace(/^Details: /, "");
    await details.click();
    await page.getByRole("region", { name: "What your teammate learns" }).waitFor();
    await page.getByRole("button", { name: "Enroll" }).click();
    await page.getByRole("status").filter({ hasText: /^Installed$/ }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Enroll" }).count(), 0);
  });

  await step("after a reload the certification still reads installed", async () => {
    await page.reload();
    const row = page.getByRole("listitem").filter({ hasText: name });
    await row.filter({ hasText: "Installed" }).waitFor();
    await row.getByRole("button", { name: `Details: ${name}` }).click();
    await page.getByRole("status").filter({ hasText: /^Installed$/ }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Enroll" }).count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});
