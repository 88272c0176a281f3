// The Master view's workspace cards and "Run on" end to end: the development workspace's trail at
// the runtime stand-in gets two rows (its audit settings changed and recording paused, sent with
// the workspace's own bearer from `GET /__standin/seed`); after signing in, opening Master sweeps
// the sign-ins before it reads each workspace, and the workspace's card shows its facts and those
// rows as sentences with local dates (no id, operation or ISO time). "Run on" adds a provider key
// as Settings does, lists it masked, and lists the member's own key seeded over
// `POST /__standin/byok/principal/accounts` with the workspace it may be used in.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const TENANT = "velmoria-dev";
const NAME = "Velmoria Development";
const PLAIN_KEY = "sk-e2e-master-secret-5b1d";
const MASKED_KEY = `${PLAIN_KEY.slice(0, 3)}...${PLAIN_KEY.slice(-4)}`; // the stand-in's masking
const ISO = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

test("Master shows each workspace's facts and recent activity, and Run on lists the keys", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, runtimeUrl, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const sent = [];
  page.on("request", (request) => {
    if (request.url() === `${origin}/__velmoria/invoke`) sent.push(JSON.parse(request.postData() ?? "{}"));
  });
  const runtime = async (method, path, body, bearer) => {
    const answer = await fetch(`${runtimeUrl}${path}`, {
      method,
      headers: { "content-type": "application/json", ...(bearer ? { authorization: `Bearer ${bearer}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.equal(answer.status, 200, `${method} ${path}: ${answer.status} ${await answer.clone().text()}`);
    return answer.json();
  };

  await step("the workspace's trail at the runtime gets two rows, and the member a key of their own", async () => {
    const { bearer, user_id: userId } = await runtime("GET", "/__standin/seed");
    await runtime("POST", `/admin/v1/tenants/${TENANT}/audit-config`, { audit_get_requests: false }, bearer);
    await runtime("POST", `/admin/v1/audit/pause/${TENANT}`, { duration_seconds: 3600, reason: "Moving the database" }, bearer);
    await runtime("POST", "/__standin/byok/principal/accounts", {
      provider: "claude",
      id: "e2e-own-key",
      label: "My own key",
      api_key: "sk-ant-e2e-own-0000-7777",
      granted_workspaces: [TENANT],
      user_id: userId,
    });
  });

  await step("opening Master sweeps the sign-ins, then the card shows the facts and the trail in sentences", async () => {
    await page.goto(`${origin}/master/`);
    const card = page.getByTestId(`workspace-${TENANT}`);
    await card.getByTestId("workspace-activity").waitFor();
    const cmds = sent.map((s) => s.cmd);
    const summary = sent.find((s) => s.cmd === "scope_summary" && s.args?.tenantId === TENANT);
    assert.ok(summary, `the workspace's summary was read: ${cmds.join(",")}`);
    assert.ok(cmds.indexOf("scopes_ensure_fresh") !== -1 && cmds.indexOf("scopes_ensure_fresh") < cmds.indexOf("scope_summary"), cmds.join(","));

    // What the card says of the brain is what the back end answers for the workspace.
    const facts = await bridge("tenant_fact_summary", { tenantId: TENANT });
    const expected =
      facts.fact_count === 0 && facts.chunk_count === 0
        ? "Nothing is stored in its brain yet."
        : new RegExp(`^Its brain holds ${facts.fact_count} facts? and ${facts.chunk_count} passages?\\.$`);
    if (typeof expected === "string") await card.getByText(expected, { exact: true }).waitFor();
    else assert.match(await card.getByTestId("workspace-facts").innerText(), expected);

    const rows = await card.getByTestId("workspace-activity").locator("li").allInnerTexts();
    const paused = rows.findIndex((r) => /^Audit recording was paused on .+\.$/.test(r));
    const changed = rows.findIndex((r) => /^The audit settings were changed on .+\.$/.test(r));
    assert.ok(paused !== -1 && changed !== -1, rows.join(" | "));
    assert.ok(paused < changed, `newest first: ${rows.join(" | ")}`);
    const shown = await card.innerText();
    assert.doesNotMatch(shown, ISO, "no ISO time on the card");
    assert.doesNotMatch(shown, /velmoria-dev|audit\.pause|audit\.config|\/admin\//, "no id, operation or path on the card");
    // The card sits under the workspace's own name.
    await page.locator(".workspace-card", { hasText: NAME }).first().waitFor();
  });

  await step("Run on adds a key as Settings does and lists it masked, with the member's own key and its workspace", async () => {
    const runOn = page.locator("#master-run-on");
    await runOn.getByLabel("Provider").selectOption("openai");
    await runOn.getByLabel("Name", { exact: true }).fill("Master key");
    const field = runOn.getByLabel("API key");
    await field.fill(PLAIN_KEY);
    await runOn.getByRole("button", { name: "Add key" }).click();
    await runOn.getByText(`Added “Master key” (${MASKED_KEY}).`).waitFor();
    await runOn.locator(".key-row", { hasText: "Master key" }).getByText(MASKED_KEY).waitFor();
    assert.equal(await field.inputValue(), "", "the key field is emptied once the key service holds the key");
    assert.ok(!(await page.content()).includes(PLAIN_KEY), "the plain key is nowhere on the page");
    const added = sent.find((s) => s.cmd === "byok_add_account");
    const held = await bridge("byok_list", { tenantId: added.args.tenantId });
    assert.deepEqual(held.providers.openai.accounts.map((a) => [a.label, a.key_masked]), [["Master key", MASKED_KEY]]);
    assert.ok(sent.findIndex((s) => s.cmd === "byok_invalidate_resolver_cache") > sent.indexOf(added), "the router's cache is dropped after the add");

    const own = runOn.locator(".member-keys li", { hasText: "My own key" });
    await own.waitFor();
    assert.equal(await own.getByRole("checkbox", { name: new RegExp(NAME) }).isChecked(), true);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
