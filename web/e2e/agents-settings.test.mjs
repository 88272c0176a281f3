// The Agents card of Settings end to end: after signing in, the switch that lets sessions run on
// the member's own Claude Code and Codex starts off with no setting on disk, is turned on and
// stays on across a reload, is turned off and stays off; each time the setting file in the
// temporary home's data folder holds exactly what the card shows. Started by run.sh with this
// file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// A build of the test preset is not a release, so its product folder carries ".dev".
const settingFile = join(process.env.XDG_DATA_HOME ?? ".", "Velmoria Studio.dev", "claude-code-engine.json");
const SWITCH = "Run sessions on your own Claude Code and Codex";
const ON = "On. Sessions may use your own Claude Code and Codex.";
const OFF = "Off. Sessions use Velmoria's own agent.";

test("Settings' Agents switch is kept on disk and survives a reload", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.XDG_DATA_HOME, "run.sh gives the test home its own data folder");
  mkdirSync(shots, { recursive: true });
  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const card = () => page.locator("#settings-agents");
  const toggle = () => card().getByRole("switch", { name: SWITCH });

  /** Settings opened afresh, once the card has read the setting. */
  const openSettings = async (how) => {
    const read = nextAnswer(page, origin, "claude_code_engine_get");
    await how();
    const answer = await read;
    await toggle().waitFor();
    return answer;
  };
  const flip = async (expected) => {
    const written = nextAnswer(page, origin, "claude_code_engine_set");
    await toggle().click();
    assert.equal(await written, null);
    await card().getByRole("status").getByText(expected ? ON : OFF).waitFor();
    assert.equal(await toggle().isChecked(), expected);
  };
  const onDisk = () => readFileSync(settingFile, "utf8");

  await step("starts off, with no setting written yet", async () => {
    assert.equal(await openSettings(() => page.goto(`${origin}/settings/#settings-agents`)), false);
    assert.equal(await toggle().isChecked(), false);
    await card().getByRole("status").getByText(OFF).waitFor();
    assert.equal(existsSync(settingFile), false, "reading the setting writes nothing");
  });

  await step("turned on, it is on again after a reload and on disk", async () => {
    await flip(true);
    assert.equal(onDisk(), '{\n  "enabled": true\n}');
    assert.equal(await openSettings(() => page.reload()), true);
    assert.equal(await toggle().isChecked(), true);
    await card().getByRole("status").getByText(ON).waitFor();
  });

  await step("turned off, it is off again after a reload and on disk", async () => {
    await flip(false);
    assert.equal(onDisk(), '{\n  "enabled": false\n}');
    assert.equal(await openSettings(() => page.reload()), false);
    assert.equal(await toggle().isChecked(), false);
    assert.equal(await card().getByRole("alert").count(), 0);
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
