// The update notice end to end: the update stand-in publishes a manifest of a newer version signed
// with a key of this run, the headless driver's update check (pointed at the stand-in, trusting
// that key) finds it, and the banner comes up in the page on every route. Started by run.sh.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { launchBrowser, Program, STEP_TIMEOUT_MS, startStandin } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const NEWER = "99.0.0";

function sign(...args) {
  const run = spawnSync(process.env.VELMORIA_UPDATE_SIGNER, args, { encoding: "utf8" });
  assert.equal(run.status, 0, `velmoria-update-signer ${args[0]}: ${run.stderr}`);
}

/** The maker's side: a key pair, and the update folder with a manifest signed by it. */
function publishSignedManifest(site) {
  const keys = join(artefacts, "update-keys");
  mkdirSync(keys, { recursive: true });
  mkdirSync(join(site, "updates"), { recursive: true });
  sign("keygen", join(keys, "secret.key"), join(keys, "public.key"));
  const manifest = join(site, "updates", "manifest.json");
  writeFileSync(
    manifest,
    JSON.stringify({
      version: NEWER,
      notes: "A newer version for the end-to-end check.",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: {
        "linux-x86_64": { url: `https://updates.invalid/velmoria-${NEWER}.tar.gz`, signature: "c2lnbmF0dXJl" },
      },
    }),
  );
  sign("sign", join(keys, "secret.key"), manifest);
  return readFileSync(join(keys, "public.key")).toString("base64");
}

test("a newer signed update brings the update banner up", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  for (const program of ["VELMORIA_STANDIN_UPDATES", "VELMORIA_UPDATE_SIGNER"]) assert.ok(process.env[program], `${program} is set`);
  const shots = join(artefacts, "screenshots");
  mkdirSync(shots, { recursive: true });
  const site = join(artefacts, "update-site");
  const publicKey = publishSignedManifest(site);

  const updates = await startStandin("updates", process.env.VELMORIA_STANDIN_UPDATES, artefacts, ["--folder", site]);
  const runtime = await startStandin("runtime", process.env.VELMORIA_STANDIN_RUNTIME, artefacts);
  const idp = await startStandin("idp", process.env.VELMORIA_STANDIN_IDP, artefacts);
  const driver = new Program("headless", process.env.VELMORIA_HEADLESS, ["--serve-interface"], {
    artefacts,
    env: {
      VELMORIA_RUNTIME_URL: runtime.url,
      VELMORIA_IDP_URL: idp.url,
      VELMORIA_UPDATE_URL: updates.url,
      VELMORIA_UPDATE_PUBKEY: publicKey,
    },
  });
  let browser = null;
  t.after(async () => {
    await browser?.close().catch(() => {});
    rmSync(join(artefacts, "chromium-profile"), { recursive: true, force: true });
    const exit = await driver.stop({ closeInput: true });
    await Promise.all([updates.program.stop(), runtime.program.stop(), idp.program.stop()]);
    assert.deepEqual(exit, { code: 0, signal: null }, "the driver ends cleanly when its input ends");
  });

  const entry = await driver.waitForLine("the address to open", () => true);
  browser = await launchBrowser(artefacts);
  browser.setDefaultTimeout(STEP_TIMEOUT_MS);
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));

  await page.goto(entry);
  await page.getByRole("heading", { name: "Welcome to Velmoria" }).waitFor();
  // An answered command means the page's event stream is open (the bridge waits for it).
  await page.evaluate(() => window.__VELMORIA_BRIDGE__.invoke("client_update_status"));
  assert.equal(await page.getByText("Update available").count(), 0, "no banner before anything was announced");

  // The hourly round, run now: it fetches the manifest and its signature from the stand-in.
  const from = driver.lines.length;
  driver.send({ check_updates: true });
  const announced = await driver.waitForJson("the update announcement", (m) => m?.event === "updater:update-available", { from });
  assert.equal(announced.payload, NEWER);

  const banner = page.locator(".notices .banner", { hasText: "Update available" });
  await banner.waitFor();
  await banner.getByText(`Velmoria ${NEWER} is ready.`, { exact: false }).waitFor();
  await page.screenshot({ path: join(shots, "update-banner.png") });

  // The banner belongs to the root layer: a fresh page on another route shows the next announcement.
  await page.goto(new URL("/onboarding/who-for/?via=gate", entry).href);
  await page.getByRole("heading", { name: "Who is this brain for?" }).waitFor();
  await page.evaluate(() => window.__VELMORIA_BRIDGE__.invoke("client_update_status"));
  const again = driver.lines.length;
  driver.send({ check_updates: true });
  await driver.waitForJson("the second announcement", (m) => m?.event === "updater:update-available", { from: again });
  await banner.waitFor();

  await banner.getByRole("button", { name: "Later" }).click();
  await banner.waitFor({ state: "detached" });
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
