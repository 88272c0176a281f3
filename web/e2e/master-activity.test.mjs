// The Master board's live activity end to end: after signing in, opening Master opens a stream
// per provisioned workspace at the runtime stand-in; an event the stand-in pushes into the
// development workspace's stream shows on the board under the workspace's name (never its id or
// the event's type), and leaving Master drops the streams, as Settings' live updates then say.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";
import { nextAnswer, startSignedInApp, STEP_TIMEOUT_MS, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const TENANT = "velmoria-dev";

test("Master shows a workspace's live activity and drops its streams when left", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, runtimeUrl, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const live = async () => {
    const answer = await fetch(`${runtimeUrl}/__standin/streams?tenant_id=${TENANT}`);
    return (await answer.json()).live;
  };
  /** Polls the stand-in until its count of live streams for the workspace satisfies `ok`. */
  const untilLive = async (ok, what) => {
    const deadline = Date.now() + STEP_TIMEOUT_MS;
    for (;;) {
      const count = await live();
      if (ok(count)) return count;
      if (Date.now() > deadline) throw new Error(`${what}: ${count} live streams`);
      await sleep(200);
    }
  };

  await step("opening Master opens the workspace's stream", async () => {
    const set = page.waitForRequest((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.postData() ?? "{}").cmd === "master_stream_set");
    await page.goto(`${origin}/master/`);
    const args = JSON.parse((await set).postData()).args;
    assert.ok(args.tenantIds.includes(TENANT), `streams asked for: ${JSON.stringify(args.tenantIds)}`);
    await untilLive((n) => n >= 1, "the stream never opened");
    await page.getByText("Velmoria Development: live updates connected.").waitFor();
  });

  await step("an event the runtime sends shows under the workspace's name", async () => {
    const pushed = await fetch(`${runtimeUrl}/__standin/streams/events`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ tenant_id: TENANT, event: "memory.ingested", data: "{}" }),
    });
    assert.equal(pushed.status, 200);
    await page.getByTestId("live-activity").getByText("Velmoria Development: something new happened. The board has been refreshed.").waitFor();
    const shown = await page.getByTestId("live-activity").innerText();
    assert.doesNotMatch(shown, /memory\.ingested|velmoria-dev/, "no event type or workspace id on the page");
  });

  await step("leaving Master drops the streams, and Settings says none is open", async () => {
    // The back end drops the stream at once; its connection ends when the next line arrives.
    const status = nextAnswer(page, origin, "master_stream_status");
    await page.getByRole("navigation").getByRole("link", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "This computer" }).click();
    const gauge = await status;
    assert.equal(gauge.open_stream_count, 0, JSON.stringify(gauge));
    assert.deepEqual(gauge.streams, []);
    await page.locator("#settings-live-updates").getByText("No live updates are open. They open while the Master board is on screen.").waitFor();
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
