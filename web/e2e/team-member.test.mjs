// A teammate's first run end to end: an invitee of the first-party workspace `norv` is invited and
// seated through the runtime stand-in's control routes (limited to the sales desk) and added to the
// identity stand-in; the app, still at its front door, is handed the invite link as a deep link,
// the wizard signs the invitee in through the identity stand-in, searches the seeded brain and
// finishes; the sidebar then shows only the seat's teammates, /settings says the roster is for
// admins, and the link's token is in no log. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { followIdpAddress, nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const TENANT = "norv";
const NORV_ORG = "org_01ZPTPG73X0KSXMF7MGEH7GSVZ";
const INVITEE = { id: "user_01BENNORVINVITEE", email: "ben@norv.test", name: "Ben Norv" };
const TOKEN = "invtok-5c1e0b7a9d2f4e61";

async function post(url, body) {
  const answer = await fetch(url, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  const text = await answer.text();
  assert.equal(answer.status, 200, `${url}: ${text}`);
  return JSON.parse(text || "{}");
}

/** Every regular file under `folder` whose bytes hold `needle`. */
function filesHolding(folder, needle) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const info = statSync(path, { throwIfNoEntry: false });
      if (!info) continue;
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  walk(folder);
  return found;
}

test("An invitee opens the invite link, signs in, searches, sees only the seat's teammates and no roster", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, driver, bridge, pageErrors, runtimeUrl, idpUrl } = await startSignedInApp(t, artefacts, { signIn: false });
  const step = stepper(t, page, shots);

  await step("the invitee is invited to norv for the sales desk and accepts", async () => {
    const { invitation_id } = await post(`${runtimeUrl}/__standin/team/invite`, {
      tenant_id: TENANT,
      email: INVITEE.email,
      role: "member",
      teammates: ["sales"],
    });
    assert.match(invitation_id, /^invitation_/);
    await post(`${runtimeUrl}/__standin/team/accept`, { tenant_id: TENANT, invitation_id, user_id: INVITEE.id, name: INVITEE.name });
    await post(`${idpUrl}/__standin/users`, { id: INVITEE.id, email: INVITEE.email, first_name: "Ben", organizations: [NORV_ORG] });
    await post(`${idpUrl}/__standin/next-user`, { user_id: INVITEE.id });
    await post(`${runtimeUrl}/__standin/retrieval/seed`, {
      tenant_id: TENANT,
      replace: true,
      chunks: [
        {
          chunk_id: "c-standup",
          source_uri: "https://docs.norv.test/meetings/standup",
          timestamp: "2026-12-18T09:00:00Z",
          heading: "Team meeting",
          text: "At the last team meeting Norv agreed to ship the pilot on Friday.",
        },
      ],
      entities: [],
    });
  });

  await step("opens the invite link and sees the invitation", async () => {
    const link = `velmoria-studio://onboarding/team-member?tenant=${TENANT}&company=Norv&inviter=dev%40velmoria.test&invite=${TOKEN}`;
    driver.send({ deep_link: link });
    await page.getByRole("heading", { name: "Join Norv on Velmoria" }).waitFor();
    await page.getByText("dev@velmoria.test invited you.").waitFor();
  });

  await step("accepts and signs in through the identity stand-in", async () => {
    const from = driver.lines.length;
    await page.getByRole("button", { name: "Accept invite" }).click();
    const { callback } = await followIdpAddress({ page, driver, idpUrl }, from);
    assert.ok(callback?.includes("code="), `no code in the callback: ${callback}`);
    driver.send({ deep_link: callback });
    await page.getByRole("heading", { name: "Try the brain" }).waitFor();
  });

  await step("searches the workspace's brain", async () => {
    const answered = nextAnswer(page, origin, "retrieve_query");
    await page.getByRole("textbox").fill("What did we agree at the last team meeting?");
    await page.getByRole("button", { name: "Search" }).click();
    const answer = await answered;
    assert.ok(answer, "the search was refused");
    assert.equal(answer.tenant_id ?? TENANT, TENANT);
    await page.getByText(/^\d+ results? in \d+\.\d{2}s$|^No match yet/).waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
  });

  await step("finishes the wizard signed in as the invitee", async () => {
    await page.getByText("Your personal layer is private. Only you can search it. Admins cannot see it.").waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText(`Signed in as ${INVITEE.email}.`).waitFor();
    await page.getByRole("button", { name: "Start using Velmoria" }).click();
    await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
  });

  const nav = page.getByRole("navigation", { name: "Navigation" });
  const deskLinks = async () =>
    (await nav.locator('a[href^="/agents/"]').evaluateAll((links) => links.map((a) => a.getAttribute("href"))));

  await step("the sidebar shows only the seat's teammates beside the primary desk", async () => {
    if ((await page.locator("#scope-select").inputValue()) !== TENANT) await page.locator("#scope-select").selectOption(TENANT);
    await page.locator(".topbar-slot", { hasText: /^Norv$/ }).waitFor();
    assert.deepEqual(await bridge("team_my_teammates", { tenantId: TENANT }), ["sales"]);
    await nav.locator('a[href="/agents/sales/"]').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('nav a[href^="/agents/"]').length === 2);
    assert.deepEqual(await deskLinks(), ["/agents/orlu/", "/agents/sales/"]);
  });

  await step("Settings tells a member the roster needs an admin", async () => {
    await page.goto(`${origin}/settings/#settings-part-workspaces`);
    await page.getByText("admin access required for team members").first().waitFor();
    assert.equal(await page.getByTestId("team-members").count(), 0);
  });

  await step("the invite link's token is in no log and no file of the home", async () => {
    const logs = readdirSync(artefacts)
      .filter((name) => name.endsWith(".log"))
      .filter((name) => readFileSync(join(artefacts, name)).includes(TOKEN));
    assert.deepEqual(logs, []);
    assert.deepEqual(filesHolding(join(artefacts, "home"), TOKEN), []);
  });

  await step("raised no page error", async () => {
    assert.deepEqual(pageErrors, []);
  });
});
