// A meeting call carried to COMPLETE and read on the sales desk's Calls tab: after sign-in the
// runtime stand-in gets a call of the member with a scan, an extract and a verify unit (the golden
// leases of tests/calls/fixtures), the programs stand-in's `claude` answers each unit validly (the
// "valid" entry of standins/clis/call-unit-scenarios.json), and the test drives the local
// processor's cycles over the bridge as the shell's poller does; the Calls tab then shows the call
// complete with its notes saved. Started by run.sh with this file's name and VELMORIA_STANDIN_CLI.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const source = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const CALL = `call_${"e".repeat(64)}`;
const KINDS = ["scan", "extract", "verify"];
const MAX_CYCLES = 12;

const json = (path) => JSON.parse(readFileSync(join(source, path), "utf8"));

/** The stand-in `claude` of the demo scenario, answering each unit kind as the golden leases allow. */
function unitScenario() {
  const demo = json("standins/clis/demo-scenario.json");
  const valid = json("standins/clis/call-unit-scenarios.json").valid.scenario;
  return { programs: demo.programs, rules: valid.rules };
}

async function control(runtimeUrl, path, init) {
  const reply = await fetch(`${runtimeUrl}/__standin/${path}`, init);
  assert.equal(reply.status, 200, `${path}: ${await reply.clone().text()}`);
  return reply.json();
}

const post = (runtimeUrl, path, body) =>
  control(runtimeUrl, path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });

/** The member the runtime saw: the `sub` of the bearer on the application's last call listing. */
async function listingMember(runtimeUrl) {
  const seen = await control(runtimeUrl, `requests?path=${encodeURIComponent("/calls")}`);
  assert.ok(seen.length > 0, "the application listed its calls");
  const authorization = (seen.at(-1).headers ?? []).find(([name]) => name.toLowerCase() === "authorization")?.[1];
  assert.ok(typeof authorization === "string" && authorization.startsWith("Bearer "), "the listing carried a bearer");
  const claims = JSON.parse(Buffer.from(authorization.slice("Bearer ".length).split(".")[1], "base64url").toString("utf8"));
  assert.equal(typeof claims.sub, "string");
  return claims.sub;
}

/** The outcome kinds settled for each unit kind, from what the runtime stand-in received. */
async function settled(runtimeUrl) {
  const out = {};
  for (const r of await control(runtimeUrl, "requests")) {
    const unit = /^\/calls\/[^/]+\/processing\/units\/([A-Z]+)\//.exec(r.path ?? "");
    if (!unit || r.method !== "PUT") continue;
    const body = JSON.parse(Buffer.from(r.body ?? "", "base64").toString("utf8"));
    (out[unit[1]] ??= []).push(body.outcome.kind);
  }
  return out;
}

test("Calls: a seeded call reaches COMPLETE through the local processor and shows so on the Calls tab", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  mkdirSync(join(homedir(), ".velmoria-standin-cli"), { recursive: true });
  writeFileSync(join(homedir(), ".velmoria-standin-cli", "scenario.json"), JSON.stringify(unitScenario()));

  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".crm-canvas");
  const callsTab = () => canvas.getByRole("tab", { name: "Calls" }).click();
  let tenant = null;

  await step("opens the sales desk's Calls tab in the team workspace with no call yet", async () => {
    await page.goto(`${origin}/agents/sales/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    await callsTab();
    await canvas.getByText(/^No calls discovered yet\./).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant, "an active workspace");
  });

  await step("seeds a call of the member with one unit of each kind", async () => {
    const leases = KINDS.map((kind) => json(`tests/calls/fixtures/lease_${kind}.json`));
    await post(runtimeUrl, "calls/seed", { member: await listingMember(runtimeUrl), call_id: CALL, leases });
    assert.deepEqual(await control(runtimeUrl, `calls/phase?call_id=${CALL}`), { phase: "NOT_STARTED" });
  });

  await step("the processor's cycles, driven over the bridge, carry the call to COMPLETE", async () => {
    // The shell's own poller may hold the processor for a moment (BUSY); a cycle then comes again.
    const owner = randomUUID();
    const states = [];
    for (let i = 0; i < MAX_CYCLES; i++) {
      const view = await bridge("local_call_cycle", { tenantId: tenant, ownerId: owner });
      states.push(view.state);
      assert.ok(["WAITING", "BUSY"].includes(view.state), `cycle ${i}: ${JSON.stringify(view)}`);
      assert.equal(view.max_cause, null, `cycle ${i}`);
      if ((await control(runtimeUrl, `calls/phase?call_id=${CALL}`)).phase === "COMPLETE") break;
      if (view.state === "BUSY") await new Promise((resolve) => setTimeout(resolve, 250));
    }
    assert.deepEqual(await control(runtimeUrl, `calls/phase?call_id=${CALL}`), { phase: "COMPLETE" }, states.join(" "));
    // Each unit ran once on the member's `claude` and was settled as a result, never a failure.
    assert.deepEqual(await settled(runtimeUrl), { SCAN: ["RESULT"], EXTRACT: ["RESULT"], VERIFY: ["RESULT"] });
  });

  await step("the Calls tab lists the call and shows it complete with its notes saved", async () => {
    await page.reload();
    await callsTab();
    const row = canvas.locator("li.call-row");
    await row.first().waitFor();
    assert.equal(await row.count(), 1);
    await row.getByRole("button", { name: "Show status" }).click();
    const status = canvas.getByRole("region", { name: "Processing status" });
    await status.getByTestId("call-phase").getByText("Complete", { exact: true }).waitFor();
    await status.getByText("Business notes: saved", { exact: true }).waitFor();
    await status.getByText("Event: not requested", { exact: true }).waitFor();
    assert.equal(await status.getByRole("group").count(), 0, "no question is left for the member");
  });

  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
