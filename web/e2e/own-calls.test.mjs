// Connect's "Your calls" end to end against the runtime stand-in's own-call routes: a Granola key
// refused and then accepted (the key field emptied each time, the key sent once and nowhere on the
// page or in the application's log), consent given with the disclosure shown, an association rule
// written and withdrawn, consent withdrawn, Zoom answered as not set up, the account disconnected.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const GOOD_KEY = "grn_e2e_owncalls_secret_5d1c"; // the stand-in accepts keys starting "grn_"
const BAD_KEY = "e2e-refused-key-9b2f";

/** The bodies the runtime stand-in received on `path`, decoded. */
async function bodiesTo(runtimeUrl, path) {
  const reply = await fetch(`${runtimeUrl}/__standin/requests?path=${encodeURIComponent(path)}`);
  assert.equal(reply.status, 200);
  return (await reply.json()).map((r) => Buffer.from(r.body ?? "", "base64").toString("utf8"));
}

test("Your calls: link Granola by key, consent, a rule written and withdrawn, Zoom not set up, disconnect", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-own-calls");
  const granolaForm = section.getByRole("form", { name: "Link Granola" });
  const keyField = granolaForm.getByLabel("Granola API key");
  const account = section.getByRole("listitem", { name: "Granola · Team notes" });

  await step("opens Connect in the team workspace with no call account", async () => {
    await page.goto(`${origin}/connect/`);
    // Calls belong to a company workspace; sign-in may land on the all-workspaces view.
    await section.getByRole("heading", { name: "Your calls" }).waitFor();
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await section.getByText("No call account linked yet.").waitFor();
  });

  await step("a refused key is said in words and the field is emptied", async () => {
    await granolaForm.getByLabel("Name for this account").fill("Team notes");
    await keyField.fill(BAD_KEY);
    await granolaForm.getByRole("button", { name: "Link Granola" }).click();
    await section.getByText("The Granola API key was not accepted.").waitFor();
    assert.equal(await keyField.inputValue(), "");
  });

  await step("an accepted key links the account; the key is sent once and shown nowhere", async () => {
    await keyField.fill(GOOD_KEY);
    await granolaForm.getByRole("button", { name: "Link Granola" }).click();
    await section.getByText("Account linked.").waitFor();
    await account.waitFor();
    assert.equal(await keyField.inputValue(), "");
    const sent = await bodiesTo(runtimeUrl, "/calls/connections/granola");
    assert.equal(sent.length, 2, "one request per attempt, no retry");
    assert.deepEqual(JSON.parse(sent[1]), { api_key: GOOD_KEY, label: "Team notes" });
    assert.ok(!(await page.content()).includes(GOOD_KEY), "the key is nowhere on the page");
  });

  await step("gives consent after its disclosure", async () => {
    await account.getByText("Your consent is needed first.").waitFor();
    const offer = account.getByRole("group", { name: "Consent for clients and linked events" });
    await offer.getByText(/keep client notes and linked events up to date/).waitFor();
    await offer.getByRole("button", { name: "Give consent" }).click();
    await section.getByText("Consent given.").waitFor();
    await account.getByText("Your calls are processed under your consent.").waitFor();
  });

  await step("writes an association rule for a client picked by name, and withdraws it", async () => {
    const added = await fetch(`${runtimeUrl}/__standin/sales/client`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ kind: "account", id: "acct-e2e-1", name: "Northwind Traders" }),
    });
    assert.equal(added.status, 200);
    await account.getByRole("button", { name: "New rule" }).click();
    const form = account.getByRole("form", { name: "New rule" });
    await form.getByLabel("Sales client these calls belong to").selectOption({ label: "Northwind Traders" });
    await form.getByLabel("Attendee e-mail addresses, one per line").fill("Ann@example.test\nbob@example.test");
    await form.getByLabel("Calls from").fill("2026-01-01");
    await form.getByLabel("Calls before").fill("2027-01-01");
    await form.getByRole("button", { name: "Save rule" }).click();
    await section.getByText("Rule saved.").waitFor();
    await account.getByText("Attendees: Ann@example.test, bob@example.test").waitFor();
    await account.getByText("Northwind Traders (company)").waitFor();
    const seen = await (await fetch(`${runtimeUrl}/__standin/requests`)).json();
    const put = seen.filter((r) => r.method === "PUT" && r.path.includes("/association-rules/")).at(-1);
    assert.ok(put, "the rule was written");
    assert.deepEqual(JSON.parse(Buffer.from(put.body ?? "", "base64").toString("utf8")).client, { kind: "account", id: "acct-e2e-1" });
    await account.getByRole("button", { name: "Withdraw rule" }).click();
    await section.getByText("Rule withdrawn.").waitFor();
    await account.getByText(/^Withdrawn /).waitFor();
  });

  await step("withdraws consent", async () => {
    await account.getByRole("button", { name: "Withdraw consent" }).click();
    await section.getByText("Consent withdrawn.").waitFor();
    await account.getByText("Your calls are not processed.").waitFor();
  });

  await step("Zoom without an OAuth app is answered as not set up", async () => {
    const zoom = section.getByRole("form", { name: "Link Zoom" });
    await zoom.getByLabel("Name for this account").fill("Work Zoom");
    await zoom.getByRole("button", { name: "Link Zoom" }).click();
    await zoom.getByText(/^Linking Zoom is not set up for this workspace/).waitFor();
  });

  await step("disconnects the account", async () => {
    await account.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Disconnect" }).click();
    await section.getByText("Account disconnected.").waitFor();
    await section.getByText("No call account linked yet.").waitFor();
  });

  const log = join(process.env.XDG_DATA_HOME ?? "", "com.velmoria.studio", "logs", "app.log");
  if (existsSync(log)) assert.ok(!readFileSync(log, "utf8").includes(GOOD_KEY), "the key is not in the application's log");
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
