// A sales run carries the desk's brief and the CRM's context: a company and a deal seeded at the
// runtime stand-in, a panel of two names saved by the member, the model played by the models
// stand-in. The prompt the stand-in received holds the desk's rules, the seated names, and the deal
// inside the fenced context ahead of the task. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pinRunsToHostedApi } from "./desk-setup.mjs";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");
const TASK = "Which deal should I call about first?";
const SEATS = ["Grace Hopper", "Ada Lovelace"];

/** Grants agents reading in `folder`, as the folder dialog's "Allow" would have stored it. */
function seedGrant(folder) {
  const pin = statSync(folder, { bigint: true });
  const registry = {
    version: 1,
    grants: [{ id: randomBytes(16).toString("hex"), path: folder, dev: Number(pin.dev), ino: Number(pin.ino), ceiling: { write: "ask", exec: "ask" }, used_ms: Date.now() }],
  };
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(join(appData, "agent-folder-grants.json"), JSON.stringify(registry), { mode: 0o600 });
}

async function control(base, path, body) {
  const reply = await fetch(`${base}/__standin/${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(reply.status, 200, `${path}: ${await reply.clone().text()}`);
  return reply.json();
}

/** The text of every model call the stand-in received, decoded. */
async function prompts(modelsUrl) {
  const listed = await control(modelsUrl, `requests?path=${encodeURIComponent("/v1/messages")}`);
  const requests = Array.isArray(listed) ? listed : listed.requests;
  return requests.map((r) => Buffer.from(r.body ?? "", "base64").toString("utf8"));
}

test("Sales: a run's prompt carries the desk's brief and the CRM context", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_MODELS, "the run needs the models stand-in");
  mkdirSync(shots, { recursive: true });
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-sales-brief-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  seedGrant(root);

  const { page, origin, bridge, pageErrors, runtimeUrl, modelsUrl } = await startSignedInApp(t, artefacts, { models: true });
  // The composer has no key field: the run is pinned to the hosted API the stand-in plays.
  await pinRunsToHostedApi(page, origin, "sk-e2e-sales");
  const step = stepper(t, page, shots);
  const composer = page.locator(".agent-desk");
  let sent = null;

  await step("opens the sales desk with a deal and the member's panel", async () => {
    await page.goto(`${origin}/agents/sales/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant, "an active workspace");
    await control(runtimeUrl, "sales/seed", {
      tenant,
      pack_active: true,
      accounts: [{ slug: "acme", name: "Acme" }],
      deals: [{ slug: "acme-pilot", name: "Acme pilot", account: "acme", contacts: [] }],
    });
    await bridge("crm_panel_save", { tenantId: tenant, saveId: randomUUID(), admired: SEATS, savedAt: new Date().toISOString() });
    await page.reload();
    await page.locator(".crm-canvas li.deal-card", { hasText: "Acme pilot" }).waitFor();
  });

  await step("the run sends the brief and the context", async () => {
    await control(modelsUrl, "answers", { provider: "anthropic", text: JSON.stringify({ final: "Call Acme about the pilot first." }), times: 1 });
    await composer.getByRole("textbox", { name: "Task" }).fill(TASK);
    if ((await composer.getByLabel("Folder the agent works in").count()) === 0) await composer.getByRole("button", { name: "Type a path instead" }).click();
    await composer.getByLabel("Folder the agent works in").fill(root);
    await composer.getByLabel("Writing files").selectOption("off");
    await composer.getByLabel("Running commands").selectOption("off");
    const request = page.waitForRequest((r) => r.url().endsWith("/__velmoria/invoke") && JSON.parse(r.postData() ?? "{}").cmd === "agent_run");
    const ended = nextAnswer(page, origin, "agent_run");
    await composer.getByRole("button", { name: "Start the run" }).click();
    sent = JSON.parse((await request).postData()).args.req;
    const result = await ended;
    assert.equal(result.stop_reason, "completed", JSON.stringify(result));
    assert.ok(sent.brief.includes("Quorvel") && SEATS.every((s) => sent.brief.includes(s)), sent.brief);
    assert.ok(sent.context.includes("Acme pilot (deal acme-pilot) with acme"), sent.context);
    assert.ok(!sent.task.includes("Acme pilot"), "the context never joins the task");
    await composer.getByLabel("Answer").getByText("Call Acme about the pilot first.").first().waitFor();
  });

  await step("the model read the brief ahead of the task and the context as fenced data", async () => {
    const [prompt] = await prompts(modelsUrl);
    assert.ok(prompt, "the model was called");
    const text = JSON.stringify(JSON.parse(prompt));
    for (const seat of SEATS) assert.ok(text.includes(seat), `the prompt names ${seat}`);
    assert.ok(text.includes("You are Quorvel"), "the prompt holds the desk's rules");
    const deal = text.indexOf("Acme pilot (deal acme-pilot)");
    assert.ok(deal >= 0, "the prompt holds the CRM context");
    assert.ok(text.lastIndexOf("<observation", deal) >= 0, "the context sits inside an observation block");
    assert.ok(text.indexOf(TASK) >= 0, "the task is there");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
