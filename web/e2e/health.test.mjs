// The health desk end to end: after signing in and turning on the member's personal workspace
// (unlocked in this window with its password), the runtime stand-in holds sealed readings and a
// note for it; the health canvas coaches on the programs stand-in's `claude`
// (VELMORIA_STANDIN_CLI): the note is scanned and attested first, the coaching comes with its
// disclaimer; with no readings the canvas shows the empty state. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL = "e2e-personal-credential-0123456789";
const COACHING = "Your sleep was longer on the days you walked. Keep the evening walk.";
const DISCLAIMER = "This is general wellness information, not medical advice. Talk to a clinician about any health concern.";
const SCENARIO = {
  programs: { claude: { answer: "unexpected prompt", account: { email: "dev@velmoria.test" } } },
  rules: [
    { program: "claude", args: ["You are a security scanner*"], values: { answer: "NO" } },
    { program: "claude", args: ["You are a wellness coach*"], values: { answer: COACHING } },
  ],
};

test("The health desk coaches over sealed readings and shows the empty state without them", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(homedir(), ".velmoria-standin-cli", "scenario.json"), JSON.stringify(SCENARIO));
  const { page, origin, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const seed = async (body) => {
    const seeded = await fetch(`${runtimeUrl}/__standin/health/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    assert.equal(seeded.status, 200, await seeded.text());
  };
  let personal = null;

  await step("opens the health desk in the unlocked personal workspace", async () => {
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    personal = enabled.personal_scope_id;
    await seed({
      tenant_id: personal,
      readings: [
        { metric: "sleep_hours", value: 7.5, ts: "2026-12-01" },
        { metric: "steps", value: 9000, ts: "2026-12-01" },
      ],
      notes: [{ unit_id: "n1", text: "Felt rested after the long walk on Sunday." }],
    });
    await page.goto(`${origin}/agents/health/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
  });

  await step("coaches on the member's own subscription, with the disclaimer", async () => {
    await page.getByRole("textbox", { name: "What should the coaching look at? (optional)" }).fill("sleep");
    const coached = nextAnswer(page, origin, "health_coach_on_max");
    await page.getByRole("button", { name: "Coach me" }).click();
    const answer = await coached;
    assert.equal(answer.provider, "claude-max", JSON.stringify(answer));
    const article = page.getByRole("article", { name: "Coaching" });
    await article.locator(".coaching-text").waitFor({ timeout: 90_000 });
    assert.equal(await article.locator(".coaching-text").innerText(), `${COACHING}\n\n${DISCLAIMER}`);
    await article.getByText("Based on 2 readings (hours of sleep, steps).").waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
  });

  await step("shows the empty state when the workspace holds no readings", async () => {
    await seed({ tenant_id: personal, readings: [], notes: [] });
    await page.getByRole("button", { name: "Coach me" }).click();
    await page.getByText("There is nothing to coach on yet: your private workspace holds no health readings.").waitFor();
    assert.equal(await page.getByRole("article", { name: "Coaching" }).count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});
