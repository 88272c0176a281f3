// The update notice end to end: the page's own update check asks the shell's updater
// ("plugin:updater|check"), which reads the update stand-in (pointed at it, trusting a key of this
// run). With nothing published no banner comes up; once a manifest of a newer version signed with
// that key is published, the next page's check finds it and the banner comes up, on every route.
// Started by run.sh.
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

/** The maker's key pair; answers the public key as the build setting carries it. */
function makeKeys() {
  const keys = join(artefacts, "update-keys");
  mkdirSync(keys, { recursive: true });
  sign("keygen", join(keys, "secret.key"), join(keys, "public.key"));
  return readFileSync(join(keys, "public.key")).toString("base64");
}

/** The maker's side: the update folder with a manifest signed by the key pair. */
function publishSignedManifest(site) {
  const keys = join(artefacts, "update-keys");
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
}

test("a newer signed update brings the update banner up", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  for (const program of ["VELMORIA_STANDIN_UPDATES", "VELMORIA_UPDATE_SIGNER"]) assert.ok(process.env[program], `${program} is set`);
  const shots = join(artefacts, "screenshots");
  mkdirSync(shots, { recursive: true });
  const site = join(artefacts, "update-site");
  mkdirSync(join(site, "updates"), { recursive: true });
  const publicKey = makeKeys();

  // The update host serves what its folder holds when it starts: it is started again on its own
  // port once the manifest is published.
  let updates = await startStandin("updates", process.env.VELMORIA_STANDIN_UPDATES, artefacts, ["--folder", site]);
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

  /** The answer of the page's next check of the shell's updater, as the bridge sent it. */
  const nextCheck = () =>
    page
      .waitForResponse((r) => r.url().endsWith("/__velmoria/invoke") && JSON.parse(r.request().postData() ?? "{}").cmd === "plugin:updater|check")
      .then((r) => r.json());

  // Nothing published yet: the page's check on mount finds nothing, and no banner comes up.
  let checked = nextCheck();
  await page.goto(entry);
  await page.getByRole("heading", { name: "Welcome to Velmoria" }).waitFor();
  const none = await checked;
  assert.equal(none.ok, undefined, `nothing is published, so the check cannot succeed: ${JSON.stringify(none)}`);
  assert.match(none.err, /manifest\.json answered HTTP 404/);
  assert.equal(await page.getByText("Update available").count(), 0, "no banner while nothing is published");

  // Published: a fresh page's own check finds the newer version; nothing is announced to it.
  publishSignedManifest(site);
  const port = new URL(updates.url).port;
  await updates.program.stop();
  updates = await startStandin("updates-published", process.env.VELMORIA_STANDIN_UPDATES, artefacts, ["--folder", site, "--port", port]);
  assert.equal(new URL(updates.url).port, port, "the update host is back where the driver looks");
  const from = driver.lines.length;
  checked = nextCheck();
  await page.reload();
  const found = await checked;
  assert.equal(found.ok?.version, NEWER, JSON.stringify(found));
  const banner = page.locator(".notices .banner", { hasText: "Update available" });
  await banner.waitFor();
  await banner.getByText(`Velmoria ${NEWER} is ready.`, { exact: false }).waitFor();
  assert.equal(driver.lines.slice(from).some((l) => l.includes("updater:update-available")), false, "the banner came from the page's own check");
  await page.screenshot({ path: join(shots, "update-banner.png") });

  // The banner belongs to the root layer: a fresh page on another route checks and shows it again.
  checked = nextCheck();
  await page.goto(new URL("/onboarding/who-for/?via=gate", entry).href);
  await page.getByRole("heading", { name: "Who is this brain for?" }).waitFor();
  assert.equal((await checked).ok?.version, NEWER);
  await banner.waitFor();

  await banner.getByRole("button", { name: "Later" }).click();
  await banner.waitFor({ state: "detached" });
  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
