// The activity log settings end to end: after signing in, the development workspace's audit
// posture at the runtime stand-in is read, read auditing switched on and read back after a reload,
// recording paused for a day with a reason (shown with its end as a local date, also after a
// reload) and resumed; then this computer's own log is checked and saved as JSON and CSV files in
// the temporary home's Downloads folder.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const READS = /Record plain reads/;
const ISO = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

test("the activity log settings change, pause and resume the posture and save the local log", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const reads = () => page.getByRole("combobox", { name: READS });
  const status = () => page.getByTestId("audit-reads");

  const open = async (how) => {
    const read = nextAnswer(page, origin, "audit_config_get");
    await how();
    const posture = await read;
    await reads().waitFor();
    return posture;
  };

  await step("the workspace's posture is read for the chosen workspace", async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    // The choice is kept only once the back end has switched to it; the top bar names it then. A
    // reload before that opens the page on the previous choice, which has no posture to read.
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
    const posture = await open(() => page.goto(`${origin}/settings/audit/`));
    assert.equal(posture.tenant_id, "velmoria-dev");
    assert.equal(await reads().inputValue(), posture.audit_get_requests === null ? "default" : posture.audit_get_requests ? "on" : "off");
  });

  await step("read auditing switched on is on again after a reload", async () => {
    const written = nextAnswer(page, origin, "audit_config_set");
    await reads().selectOption("on");
    const posture = await written;
    assert.equal(posture.audit_get_requests, true);
    assert.equal(posture.audit_get_requests_effective, true);
    await status().getByText("Reads are recorded now.").waitFor();
    const again = await open(() => page.reload());
    assert.equal(again.audit_get_requests, true);
    assert.equal(await reads().inputValue(), "on");
  });

  await step("a pause for a day shows its reason and its end as a local date, also after a reload", async () => {
    await page.getByRole("combobox", { name: "For how long" }).selectOption({ label: "1 day" });
    await page.getByRole("textbox", { name: "Reason" }).fill("  Moving the database to a new server  ");
    const paused = nextAnswer(page, origin, "audit_pause");
    await page.getByRole("button", { name: "Pause", exact: true }).click();
    const posture = await paused;
    assert.equal(posture.audit_paused, true);
    assert.equal(posture.audit_pause_reason, "Moving the database to a new server");
    const hours = (Date.parse(posture.audit_paused_until) - Date.now()) / 3_600_000;
    assert.ok(hours > 23 && hours <= 24, `a day's pause, not ${hours} hours`);
    const shown = page.getByTestId("audit-paused");
    await shown.getByText("Reason given: Moving the database to a new server").waitFor();
    await open(() => page.reload());
    await shown.getByText(/^Recording is paused until /).waitFor();
    assert.doesNotMatch(await page.locator("main").innerText(), ISO, "no ISO timestamp on the page");
  });

  await step("resumed, the pause form is back with the pause's end", async () => {
    const resumed = nextAnswer(page, origin, "audit_resume");
    await page.getByRole("button", { name: "Resume recording" }).click();
    assert.equal((await resumed).audit_paused, false);
    await page.getByRole("button", { name: "Pause", exact: true }).waitFor();
    await page.getByText(/^The last pause ended /).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
  });

  await step("this computer's log verifies and is saved as JSON and as CSV", async () => {
    const checked = nextAnswer(page, origin, "audit_verify_chain");
    await page.getByRole("button", { name: "Check the log" }).click();
    assert.equal(await checked, true);
    await page.getByTestId("audit-chain").getByText("The log is intact: every entry is as it was written.").waitFor();

    // The back end writes the copy into the temporary home's Downloads folder; the page names it.
    const saveAs = async (label, ext) => {
      await page.getByRole("button", { name: label }).click();
      const sentence = new RegExp(`^Saved to your Downloads folder as (.+\\.${ext})\\.$`);
      const name = (await page.getByRole("status").filter({ hasText: sentence }).innerText()).match(sentence)[1];
      return { name, text: readFileSync(join(homedir(), "Downloads", name), "utf8") };
    };
    const json = await saveAs("Save a copy (JSON)", "json");
    assert.match(json.name, /^velmoria-activity-log-\d{4}-\d{2}-\d{2}\.json$/);
    const rows = JSON.parse(json.text);
    assert.ok(Array.isArray(rows));
    for (const row of rows) assert.deepEqual(Object.keys(row), ["id", "timestamp_utc", "action_type", "source_workflow", "payload", "user_confirmed", "rolling_hash"]);
    const csv = await saveAs("Save a copy (CSV)", "csv");
    assert.match(csv.name, /\.csv$/);
    const lines = csv.text.split("\n");
    assert.equal(lines[0], "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash");
    assert.equal(lines.length - 2, rows.length, "one CSV line per exported row");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
