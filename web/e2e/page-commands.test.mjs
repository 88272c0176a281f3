// Each page drives the commands it offers itself, against the runtime stand-in: KPI settings confirm
// and dismiss Home's approvals beside the preview; the engineering desk switches its sessions onto the
// member's own coding programs; the roadmap canvas files a wish and opens it in place; Connect adds a
// client a call rule can name, changes it, logs and edits a touch, and keeps an event reference for
// it; the sales desk's calls tab links a Granola call account, writes and withdraws a call rule for
// that client, and links, narrows and disconnects Granola for agents through the browser. Started by
// run.sh with this file's name (with VELMORIA_STANDIN_MCP for the notes service).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const GRANOLA_KEY = "grn_e2e_pagecommands_key_71c2"; // the stand-in accepts keys starting "grn_"
const CLIENT = "Brookfield Ports";
const EVENT_ID = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
const EVENT_NAME = "Brookfield quarterly review";

test("Each page drives its own commands: KPI approvals, the engine switch, wishes, call rules, Granola, clients", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, driver, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts, { granolaNotes: true });
  const step = stepper(t, page, shots);
  const control = async (path, body) => {
    const reply = await fetch(`${runtimeUrl}/__standin/${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    assert.equal(reply.status, 200, `${path}: ${await reply.text()}`);
  };
  let tenant = null;

  await step("views the development workspace", async () => {
    await page.goto(`${origin}/`);
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    tenant = (await bridge("tenant_list")).find((w) => w.is_active)?.tenant_id;
    assert.ok(tenant, "an active workspace");
  });

  await step("KPI settings confirm one of Home's approvals and dismiss another beside the preview", async () => {
    await page.goto(`${origin}/settings/kpis/`);
    const approvals = page.locator(".card", { has: page.getByRole("heading", { name: "Also waiting for your decision on Home" }) });
    const first = approvals.getByTestId("approval-a1");
    await first.waitFor();
    const confirmed = nextAnswer(page, origin, "home_confirm_approval");
    await first.getByRole("button").first().click();
    await confirmed;
    await first.waitFor({ state: "detached" });
    const dismissed = nextAnswer(page, origin, "home_dismiss_approval");
    await approvals.getByTestId("approval-a2").getByRole("button", { name: "Dismiss" }).click();
    await dismissed;
    await approvals.getByTestId("approval-a2").waitFor({ state: "detached" });
    const home = await bridge("home_command_center", { tenantId: tenant, activityCursor: null, activityLimit: 1 });
    assert.deepEqual(home.approvals.items.map((a) => a.id), ["a3"], "the stand-in holds the two decisions");
  });

  await step("the engineering desk turns its sessions onto the member's own coding programs", async () => {
    await page.goto(`${origin}/agents/engineering/`);
    const programs = page.getByRole("region", { name: "Your own coding programs" });
    await programs.getByText("Off. Sessions use Velmoria's own agent.").waitFor();
    const set = nextAnswer(page, origin, "claude_code_engine_set");
    await programs.getByRole("switch", { name: "Run sessions on your own Claude Code and Codex" }).click();
    await set;
    await programs.getByText("On. Sessions may use your own Claude Code and Codex.").waitFor();
    assert.equal(await bridge("claude_code_engine_get"), true);
    await programs.getByRole("switch").click();
    await programs.getByText("Off. Sessions use Velmoria's own agent.").waitFor();
  });

  await step("the roadmap canvas files a wish and opens it in place, waiting for its triage", async () => {
    await page.goto(`${origin}/agents/orlu/`);
    const wishes = page.getByRole("region", { name: "Wishes ready to build" });
    await wishes.getByRole("button", { name: "File a wish" }).click();
    await wishes.getByLabel("What do you wish Velmoria could do?").fill("Show the roadmap's due dates on Home");
    const filed = nextAnswer(page, origin, "wish_submit");
    await wishes.getByRole("button", { name: "File it" }).click();
    const wish = (await filed).wish;
    const waiting = wishes.getByRole("list", { name: "Wishes waiting for triage" }).getByRole("listitem", { hasText: "Show the roadmap's due dates on Home" });
    await waiting.waitFor();
    const opened = nextAnswer(page, origin, "wish_get");
    await waiting.getByRole("button", { name: "Open" }).click();
    assert.equal((await opened).id, wish.id);
    await wishes.getByTestId("wish-triage").getByRole("button", { name: "Triage" }).waitFor();
    assert.ok(!(await page.locator("main").innerText()).includes(wish.id), "no wish id on the page");
  });

  const clients = page.locator(".card", { has: page.getByRole("heading", { name: "The clients your calls belong to" }) });
  const card = () => clients.locator("li.client-card", { hasText: "Brookfield Ports" });
  await step("Connect adds a client a call rule can name, and changes it", async () => {
    await page.goto(`${origin}/connect/`);
    const form = clients.getByRole("form", { name: "New company" });
    await form.waitFor();
    const created = nextAnswer(page, origin, "crm_client_create");
    await form.getByLabel("New company").fill("Brookfield Port");
    await form.getByRole("button", { name: "Save" }).click();
    await created;
    await clients.locator("li.client-card", { hasText: "Brookfield Port" }).getByRole("button", { name: "Edit" }).click();
    const updated = nextAnswer(page, origin, "crm_client_update");
    const editing = clients.locator("li.client-card", { hasText: "Brookfield Port" });
    await editing.getByLabel("Name").fill("Brookfield Ports");
    await editing.getByRole("button", { name: "Save" }).click();
    await updated;
    await card().waitFor();
  });

  await step("Connect logs a touch on the client and edits the entry", async () => {
    await card().getByRole("button", { name: "Activity" }).click();
    const activity = card().getByRole("region", { name: "Activity" });
    const logged = nextAnswer(page, origin, "crm_client_touch");
    await activity.getByRole("form", { name: "Log a touch" }).getByLabel("Summary").fill("Asked about the spring schedule");
    await activity.getByRole("form", { name: "Log a touch" }).getByRole("button", { name: "Log a touch" }).click();
    await logged;
    const entry = activity.locator("li[data-entry]", { hasText: "Asked about the spring" });
    await entry.getByRole("button", { name: "Edit" }).click();
    const changed = nextAnswer(page, origin, "crm_touch_update");
    const edit = activity.getByRole("form", { name: "Edit the entry" });
    await edit.getByLabel("Summary").fill("Asked about the spring and summer schedule");
    await edit.getByRole("button", { name: "Save" }).click();
    await changed;
    await entry.getByText("Asked about the spring and summer schedule", { exact: true }).waitFor();
  });

  await step("Connect keeps an event reference for a client, against its record hash", async () => {
    await control("calls/event_target", { event_id: EVENT_ID, event_name: EVENT_NAME, client_label: CLIENT });
    await page.reload();
    const refs = clients.getByRole("region", { name: "Client event references" });
    await refs.getByRole("radio", { name: new RegExp(CLIENT) }).check();
    assert.equal(await refs.getByRole("radio").count(), 1, "the one client added here");
    await refs.getByRole("button", { name: "Show its event references" }).click();
    await refs.getByRole("radio", { name: new RegExp(EVENT_NAME) }).check();
    await refs.getByRole("button", { name: "Add" }).click();
    const saved = nextAnswer(page, origin, "client_event_refs_put");
    await refs.getByRole("button", { name: "Save references" }).click();
    const answer = await saved;
    assert.deepEqual(answer.refs.map((r) => r.client_event_id.toLowerCase()), [EVENT_ID]);
    await refs.getByText("References saved.").waitFor();
  });

  const calls = page.getByRole("region", { name: "Where your calls come from" });
  const account = calls.getByRole("listitem", { name: "Granola · Desk notes" });
  await step("the sales desk's calls tab links a Granola call account with consent", async () => {
    await page.goto(`${origin}/agents/sales/`);
    await page.locator(".crm-canvas").getByRole("tab", { name: "Calls", exact: true }).click();
    const form = calls.getByRole("form", { name: "Link Granola" });
    await form.getByLabel("Name for this account").fill("Desk notes");
    await form.getByLabel("Granola API key").fill(GRANOLA_KEY);
    await form.getByRole("button", { name: "Link Granola" }).click();
    await account.waitFor();
    await account.getByRole("group", { name: "Consent for clients and linked events" }).getByRole("button", { name: "Give consent" }).click();
    await account.getByText("Your calls are processed under your consent.").waitFor();
  });

  await step("writes a call rule for a client picked by name and withdraws it", async () => {
    await account.getByRole("button", { name: "New rule" }).click();
    const rule = account.getByRole("form", { name: "New rule" });
    await rule.getByLabel("Sales client these calls belong to").selectOption({ label: CLIENT });
    await rule.getByLabel("Attendee e-mail addresses, one per line").fill("ops@harborline.test");
    await rule.getByLabel("Calls from").fill("2026-01-01");
    await rule.getByLabel("Calls before").fill("2027-01-01");
    const put = nextAnswer(page, origin, "call_association_rule_put");
    await rule.getByRole("button", { name: "Save rule" }).click();
    await put;
    await account.getByText(`${CLIENT} (company)`).waitFor();
    const withdrawn = nextAnswer(page, origin, "call_association_rule_delete");
    await account.getByRole("button", { name: "Withdraw rule" }).click();
    await withdrawn;
    await account.getByText(/^Withdrawn /).waitFor();
  });

  const granola = calls.locator("#connect-granola-agents");
  const linked = granola.getByTestId("granola-account");
  await step("Granola for agents: a link begun and cancelled, then linked through the browser", async () => {
    await granola.getByText("No Granola account is linked yet.").waitFor();
    const begun = nextAnswer(page, origin, "granola_connect_begin");
    await granola.getByRole("button", { name: "Connect Granola" }).click();
    await begun;
    const cancelled = nextAnswer(page, origin, "granola_connect_cancel");
    await granola.getByRole("button", { name: "Cancel" }).click();
    await cancelled;
    await granola.getByRole("button", { name: "Connect Granola" }).waitFor();

    const from = driver.lines.length;
    await granola.getByRole("button", { name: "Connect Granola" }).click();
    const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", { from });
    const tab = await page.context().newPage();
    const returned = tab.waitForResponse((r) => r.url().startsWith("http://127.0.0.1:") && r.url().includes("/oauth/callback"));
    await tab.goto(opened.open_url);
    assert.equal(await (await returned).text(), "Connected to Velmoria. You can close this tab.");
    await tab.close();
    await linked.first().getByText("Connected").waitFor();
  });

  await step("Granola for agents: narrowed to notes, then disconnected", async () => {
    const transcripts = granola.getByLabel("Meeting transcripts");
    const before = await transcripts.isChecked();
    const narrowed = nextAnswer(page, origin, "granola_permissions");
    await transcripts.click();
    await narrowed;
    for (let i = 0; i < 100 && (await transcripts.isChecked()) === before; i++) await page.waitForTimeout(100);
    assert.notEqual(await transcripts.isChecked(), before);
    const gone = nextAnswer(page, origin, "granola_disconnect");
    await linked.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Disconnect" }).click();
    await gone;
    await granola.getByText("No Granola account is linked yet.").waitFor();
  });

  const log = join(process.env.XDG_DATA_HOME ?? "", "com.velmoria.studio", "logs", "app.log");
  if (existsSync(log)) assert.ok(!readFileSync(log, "utf8").includes(GRANOLA_KEY), "the key is not in the application's log");
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
