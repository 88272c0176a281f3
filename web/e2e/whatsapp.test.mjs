// The WhatsApp card end to end: the release stand-in serves the stand-in bridge and tools wheel
// under the release's names with their digests pinned through the settings; after signing in and
// turning on the member's personal workspace, Connect connects WhatsApp for it, the QR code shows
// with its countdown, a pairing code comes by phone number, the stand-in bridge pairs (its scenario
// reports "paired" after a few polls), the card shows the chats and the sends, Settings names the
// tools server, and Disconnect stops the bridge and deletes its store. Started by run.sh with this
// file's name.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, startStandin, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
// The application data folder; a build of the test preset is not a release, so it carries ".dev".
const whatsappRoot = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev", "whatsapp");
const ASSET = process.arch === "arm64" ? "whatsapp-bridge-linux-arm64" : "whatsapp-bridge-linux-amd64";
const WHEEL = "whatsapp_mcp-0.6.0-py3-none-any.whl";

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

/** This run's programs (installed under its own data folder; other tests run bridges of their
 * own at the same time) whose command line's first word ends with `name`. */
function running(name) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv0 = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0];
      if (argv0.startsWith(`${whatsappRoot}/`) && argv0.endsWith(`/${name}`)) pids.push(Number(entry));
    } catch {
      // it ended while being read
    }
  }
  return pids;
}

test("WhatsApp: connect, QR shown, pairing code, the stand-in pairs, chats, Settings, disconnect", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  for (const program of ["VELMORIA_STANDIN_UPDATES", "VELMORIA_STANDIN_WHATSAPP_BRIDGE", "VELMORIA_STANDIN_WHATSAPP_WHEEL"])
    assert.ok(process.env[program], `${program} is set`);
  mkdirSync(shots, { recursive: true });

  // The release: the stand-in's files under the release's names, their digests pinned.
  const site = join(artefacts, "release-site");
  mkdirSync(join(site, "v0.6.0"), { recursive: true });
  copyFileSync(process.env.VELMORIA_STANDIN_WHATSAPP_BRIDGE, join(site, "v0.6.0", ASSET));
  copyFileSync(process.env.VELMORIA_STANDIN_WHATSAPP_WHEEL, join(site, "v0.6.0", WHEEL));
  const release = await startStandin("release", process.env.VELMORIA_STANDIN_UPDATES, artefacts, ["--folder", site]);
  t.after(() => release.program.stop());
  // The bridge reads its scenario from the environment it inherits from the driver.
  const scenario = join(artefacts, "whatsapp-scenario.json");
  writeFileSync(
    scenario,
    JSON.stringify({
      auth_states: ["qr_pending", "qr_pending", "qr_pending", "paired"],
      qr_codes: ["2@e2e-standin-code"],
      qr_expires_in: 60,
      chats: 37,
    }),
  );
  Object.assign(process.env, {
    VELMORIA_WHATSAPP_RELEASE_BASE: release.url,
    VELMORIA_WHATSAPP_BRIDGE_SHA256: sha256(join(site, "v0.6.0", ASSET)),
    VELMORIA_WHATSAPP_TOOLS_SHA256: sha256(join(site, "v0.6.0", WHEEL)),
    WHATSAPP_STANDIN_SCENARIO: scenario,
  });

  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);

  await step("offers WhatsApp once the personal workspace exists", async () => {
    const credential = "e2e-personal-credential-0123456789";
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: credential });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    // The link is the personal workspace's: Connect shows it while that workspace is open.
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, enabled.personal_scope_id, credential);
    await page.getByRole("navigation").getByRole("link", { name: "Connect", exact: true }).click();
    await page.getByRole("tab", { name: "Tools for your agents" }).click();
    const card = page.getByTestId("whatsapp-card");
    await card.getByRole("button", { name: "Connect WhatsApp" }).waitFor();
  });

  await step("connects and shows the QR code with its countdown", async () => {
    const card = page.getByTestId("whatsapp-card");
    await card.getByRole("button", { name: "Connect WhatsApp" }).click();
    await card.getByRole("img", { name: "QR code to link WhatsApp" }).waitFor({ timeout: 60_000 });
    await card.getByTestId("whatsapp-bridge").getByText("Bridge running").waitFor();
    assert.match(await card.getByTestId("whatsapp-qr-countdown").textContent(), /^This code changes in [01]:\d\d\.$/);
    assert.equal(running(ASSET).length, 1, "one bridge runs");
  });

  await step("gets a pairing code for a phone number", async () => {
    const card = page.getByTestId("whatsapp-card");
    await card.getByLabel("Phone number with country code").fill("+34 600 123 456");
    await card.getByRole("button", { name: "Get a code" }).click();
    assert.equal(await card.getByTestId("whatsapp-pairing-code").textContent(), "ABCD-1234");
  });

  await step("the stand-in pairs: linked, with its chats and today's sends", async () => {
    const card = page.getByTestId("whatsapp-card");
    await card.getByTestId("whatsapp-linked").waitFor({ timeout: 60_000 });
    await card.getByText("37 of 200 chats brought onto this computer").waitFor();
    await card.getByText("0 of 10 messages sent today").waitFor();
    await card.getByTestId("whatsapp-tools").getByText("Agent tools ready").waitFor({ timeout: 120_000 });
    const saved = JSON.parse(readFileSync(join(whatsappRoot, "state.json"), "utf8"));
    assert.equal(saved.enabled, true);
    assert.equal(saved.linked, true);
  });

  await step("Settings names the tools server of the personal workspace", async () => {
    // Moved within the window: a reload would lock the private workspace again.
    await page.getByRole("navigation").getByRole("link", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "Tools and WhatsApp" }).click();
    await page.getByText(/Tools server velmoria-whatsapp: \d+ tools?\./).waitFor();
  });

  await step("disconnects: the bridge ends and its store is gone", async () => {
    await page.getByRole("navigation").getByRole("link", { name: "Connect", exact: true }).click();
    await page.getByRole("tab", { name: "Tools for your agents" }).click();
    const card = page.getByTestId("whatsapp-card");
    await card.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Disconnect" }).click();
    await card.getByRole("status").getByText("WhatsApp is disconnected.", { exact: true }).waitFor();
    await card.getByRole("button", { name: "Connect WhatsApp" }).waitFor();
    assert.equal(existsSync(join(whatsappRoot, "store")), false);
    assert.deepEqual(running(ASSET), []);
  });

  assert.deepEqual(pageErrors, []);
});
