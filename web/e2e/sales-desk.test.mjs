// The sales desk on `/agents/sales/` against the runtime stand-in's sales routes: the pack seeded
// off with the signed-in member named an admin, turned on from the page; a company and a deal
// created, the deal moved to another stage; an edit made stale by a change behind the page's back
// (`POST /__standin/sales/change`) shows the changed value after the desk reads again; a touch
// logged on the company, its entry edited, deleted and put back; the first statuses set and one
// renamed, moving the deal with it; a panel of two names saved and listed. Started by run.sh with
// this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";
import { standinControl } from "./desk-setup.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const COMPANY = "Brightwater Foods";
const DEAL = "Brightwater renewal";


/** The member the runtime saw: the `sub` of the bearer on the page's last snapshot read. */
async function snapshotMember(runtimeUrl) {
  const seen = await standinControl(runtimeUrl, `requests?path=${encodeURIComponent("/sales/snapshot")}`);
  assert.ok(seen.length > 0, "the page read the sales desk");
  const authorization = (seen.at(-1).headers ?? []).find(([name]) => name.toLowerCase() === "authorization")?.[1];
  assert.ok(typeof authorization === "string" && authorization.startsWith("Bearer "), "the read carried a bearer");
  const claims = JSON.parse(Buffer.from(authorization.slice("Bearer ".length).split(".")[1], "base64url").toString("utf8"));
  assert.equal(typeof claims.sub, "string");
  return claims.sub;
}

test("Sales desk: turn on, create, move, a stale edit, a touch edited, deleted and restored, statuses, a panel", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".crm-canvas");
  const tab = (name) => canvas.getByRole("tab", { name, exact: true }).click();
  const dealCard = () => canvas.locator("li.deal-card", { hasText: DEAL });
  const companyCard = () => canvas.locator("li.client-card", { hasText: COMPANY });
  let tenant = null;

  await step("opens the sales desk in the team workspace with the pack off and turns it on", async () => {
    await page.goto(`${origin}/agents/sales/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant, "an active workspace");
    await canvas.locator("li.deal-card, .deal-board").first().waitFor();
    await standinControl(runtimeUrl, "sales/seed", { tenant, pack_active: false, admins: [await snapshotMember(runtimeUrl)] });
    await page.reload();
    await canvas.getByText("The sales desk is not turned on for this workspace yet.").waitFor();
    await canvas.getByRole("button", { name: "Turn on the sales desk" }).click();
    await canvas.getByRole("region", { name: "Lead" }).waitFor();
  });

  await step("creates a company and a deal under it", async () => {
    await tab("Clients");
    const form = canvas.getByRole("form", { name: "New company" });
    await form.getByLabel("New company").fill(COMPANY);
    await form.getByRole("button", { name: "Save" }).click();
    await companyCard().waitFor();
    await tab("Deals");
    const deal = canvas.getByRole("form", { name: "New deal" });
    await deal.getByLabel("Deal name").fill(DEAL);
    await deal.getByLabel("Company").selectOption({ label: COMPANY });
    await deal.getByLabel("Value").fill("1200");
    await deal.getByRole("button", { name: "Save" }).click();
    await canvas.getByRole("region", { name: "Lead" }).locator("li.deal-card", { hasText: DEAL }).getByText("1,200").waitFor();
  });

  await step("moves the deal to Proposal", async () => {
    await dealCard().getByRole("button", { name: "Edit" }).click();
    await dealCard().getByLabel("Stage").selectOption("Proposal");
    await dealCard().getByRole("button", { name: "Save" }).click();
    await canvas.getByRole("region", { name: "Proposal" }).locator("li.deal-card", { hasText: DEAL }).waitFor();
  });

  await step("an edit made stale behind the page's back shows the change instead of overwriting it", async () => {
    const slug = await dealCard().getAttribute("data-deal");
    assert.ok(slug, "the card names its deal");
    await dealCard().getByRole("button", { name: "Edit" }).click();
    await dealCard().getByLabel("Value").fill("1500");
    await standinControl(runtimeUrl, "sales/change", { tenant, kind: "deal", id: slug, set: { value: "9999" } });
    await dealCard().getByRole("button", { name: "Save" }).click();
    await dealCard().getByText("9,999", { exact: true }).waitFor();
    await dealCard().getByRole("alert").getByText("Someone changed this record meanwhile; it was read again.").waitFor();
    assert.equal(await dealCard().getByText(/1,?500/).count(), 0);
    const patches = await standinControl(runtimeUrl, `requests?path=${encodeURIComponent(`/sales/deals/${slug}`)}`);
    assert.equal(patches.length, 2, "the stale edit was sent once and never again");
  });

  await step("logs a touch on the company, edits the entry, deletes it and puts it back", async () => {
    await tab("Clients");
    await companyCard().getByRole("button", { name: "Activity" }).click();
    const activity = companyCard().getByRole("region", { name: "Activity" });
    const touch = activity.getByRole("form", { name: "Log a touch" });
    await touch.getByLabel("Summary").fill("Called about the renewal");
    await touch.getByRole("button", { name: "Log a touch" }).click();
    const entry = () => activity.locator("li[data-entry]", { hasText: "renewal" });
    await entry().waitFor();
    await entry().getByRole("button", { name: "Edit" }).click();
    const edit = activity.getByRole("form", { name: "Edit the entry" });
    await edit.getByLabel("Summary").fill("Called about the spring renewal");
    await edit.getByRole("button", { name: "Save" }).click();
    await entry().getByText("Called about the spring renewal", { exact: true }).waitFor();
    await entry().getByRole("button", { name: "Delete" }).click();
    const removed = activity.locator("li[data-removed-entry]", { hasText: "spring renewal" });
    await removed.waitFor();
    await activity.locator("li[data-entry]").first().waitFor({ state: "detached" });
    await removed.getByRole("button", { name: "Restore" }).click();
    await entry().getByText("Called about the spring renewal", { exact: true }).waitFor();
    await removed.waitFor({ state: "detached" });
  });

  await step("sets the first statuses, then renames one and its deal moves with it", async () => {
    await tab("Statuses");
    await canvas.getByRole("button", { name: "Add a status" }).click();
    await canvas.getByLabel("Status 1").fill("Fresh");
    await canvas.getByRole("button", { name: "Add a status" }).click();
    await canvas.getByLabel("Status 2").fill("Quoted");
    await canvas.getByLabel("Stage 2").selectOption("Proposal");
    // The rename is made against the statuses the desk read after the first save.
    const reread = nextAnswer(page, origin, "crm_snapshot");
    await canvas.getByRole("button", { name: "Save" }).click();
    await canvas.getByRole("status").getByText("1 deals moved").waitFor();
    assert.equal((await reread).pipeline?.length, 2);
    await canvas.getByLabel("Status 2").fill("Quote sent");
    const renamed = nextAnswer(page, origin, "crm_pipeline_put");
    await canvas.getByRole("button", { name: "Save" }).click();
    assert.equal((await renamed).moved, 1);
    await canvas.getByRole("status").getByText("1 deals moved").waitFor();
    await tab("Deals");
    await canvas.getByRole("region", { name: "Quote sent" }).locator("li.deal-card", { hasText: DEAL }).waitFor();
    assert.equal(await canvas.getByRole("region", { name: "Quoted" }).count(), 0);
  });

  await step("saves a panel of two names and finds it listed", async () => {
    await tab("Panels");
    await canvas.getByText("No panels saved yet.").waitFor();
    await canvas.getByLabel("Person 1", { exact: true }).fill("Ana Ruiz");
    await canvas.getByLabel("Person 3", { exact: true }).fill("  Luis   Ortega ");
    await canvas.getByRole("button", { name: "Save panel" }).click();
    await canvas.getByRole("status").getByText("Panel saved").waitFor();
    await canvas.getByText("Ana Ruiz, Luis Ortega", { exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
