// The model-router set-up end to end: the member's programs (the programs stand-in, with versions
// given by this test's scenario) found by the real detection, an out-of-date Codex, a local
// runtime whose port is closed, the choice saved and the page reopened as configured; before that,
// a run whose PATH holds none of the programs shows the install block. Started by run.sh with
// VELMORIA_STANDIN_CLI set, so the programs sit in the test home's bin folder, first on PATH.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { homedir } from "node:os";
import { delimiter, join } from "node:path";
import { test } from "node:test";
import { launchBrowser, Program, signInThroughIdp, STEP_TIMEOUT_MS, startStandin } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");

/** What each program prints for "--version"; Codex sits just below its floor of 0.147.0. */
const SCENARIO = {
  programs: {
    claude: { version: "2.1.3 (Claude Code)" },
    codex: { version: "codex-cli 0.146.9" },
    gemini: { version: "0.9.0" },
    ollama: { version: "ollama version is 0.12.6" },
    lms: { version: "lms version 0.3.31" },
  },
};

/** A loopback listener (LM Studio's server, running) and a port nothing listens on (Ollama's). */
async function localPorts() {
  const listen = () =>
    new Promise((resolve, reject) => {
      const server = createServer((socket) => socket.destroy());
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => resolve(server));
    });
  const running = await listen();
  const closed = await listen();
  const closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  return { running, runningPort: running.address().port, closedPort };
}

/** One run of the headless driver with the browser on its address; `stop` ends both. */
async function openApp(name, env) {
  const driver = new Program(name, process.env.VELMORIA_HEADLESS, ["--serve-interface"], { artefacts, env });
  let browser = null;
  const stop = async () => {
    await browser?.close().catch(() => {});
    rmSync(join(artefacts, "chromium-profile"), { recursive: true, force: true });
    return driver.stop({ closeInput: true });
  };
  try {
    const entry = await driver.waitForLine("the address to open", () => true);
    browser = await launchBrowser(artefacts);
    browser.setDefaultTimeout(STEP_TIMEOUT_MS);
    const page = browser.pages()[0] ?? (await browser.newPage());
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.goto(entry);
    return { driver, page, origin: new URL(entry).origin, pageErrors, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

test("the router set-up finds the member's programs, saves the routing and reopens configured", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so the programs are installed");
  mkdirSync(shots, { recursive: true });
  const scenarioFolder = join(homedir(), ".velmoria-standin-cli");
  mkdirSync(scenarioFolder, { recursive: true });
  writeFileSync(join(scenarioFolder, "scenario.json"), JSON.stringify(SCENARIO));

  const runtime = await startStandin("runtime", process.env.VELMORIA_STANDIN_RUNTIME, artefacts);
  const idp = await startStandin("idp", process.env.VELMORIA_STANDIN_IDP, artefacts);
  const ports = await localPorts();
  const baseEnv = {
    VELMORIA_RUNTIME_URL: runtime.url,
    VELMORIA_IDP_URL: idp.url,
    VELMORIA_OLLAMA_PORT: String(ports.closedPort),
    VELMORIA_LMSTUDIO_PORT: String(ports.runningPort),
  };
  let app = null;
  t.after(async () => {
    const exit = await app?.stop();
    await Promise.all([runtime.program.stop(), idp.program.stop()]);
    await new Promise((resolve) => ports.running.close(resolve));
    if (exit) assert.deepEqual(exit, { code: 0, signal: null }, "the driver ends cleanly when its input ends");
  });

  // Whole pages, except where the shell's fixed bars would be painted mid-page: there the viewport.
  const shot = async (page, name, fullPage = true) => page.screenshot({ path: join(shots, `${name}.png`), fullPage });

  await t.test("with none of the programs on PATH the page offers the install block", async () => {
    // The programs' folder left out of PATH, and a login shell that adds nothing.
    const bare = (process.env.PATH ?? "").split(delimiter).filter((dir) => dir !== join(homedir(), "bin"));
    app = await openApp("headless-bare", { ...baseEnv, PATH: bare.join(delimiter), SHELL: "/bin/sh" });
    const { page, origin } = app;
    try {
      await page.goto(`${origin}/onboarding/router/`);
      await page.getByRole("heading", { name: "No AI program found" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Open Claude Code setup docs" }).count(), 1);
      assert.equal(await page.getByRole("button", { name: "I installed it, check again" }).count(), 1);
      assert.equal(await page.getByRole("link", { name: "Open Connect" }).count(), 1);
    } finally {
      await shot(page, "01-router-no-programs");
    }
    assert.deepEqual(app.pageErrors, []);
    const exit = await app.stop();
    app = null;
    assert.deepEqual(exit, { code: 0, signal: null });
  });

  await t.test("lists the programs with versions and marks an old Codex and a stopped Ollama", async () => {
    app = await openApp("headless", baseEnv);
    const { page, origin } = app;
    try {
      await page.goto(`${origin}/onboarding/router/`);
      await page.getByRole("heading", { name: "Programs on this computer" }).waitFor();
      const rows = await page.locator(".detected-programs li").allInnerTexts();
      const row = (name) => rows.find((text) => text.startsWith(`${name} `)) ?? "";
      assert.equal(rows.length, 5, rows.join(" | "));
      assert.match(row("Claude"), /^Claude 2\.1\.3\b/);
      assert.match(row("Codex"), /^Codex 0\.146\.9\b/);
      assert.match(row("Codex"), /Out of date: needs 0\.147\.0 or newer\./);
      assert.match(row("Gemini"), /^Gemini 0\.9\.0\b/);
      assert.match(row("Ollama"), /^Ollama 0\.12\.6\b/);
      assert.match(row("Ollama"), /Not running\. Start it with “ollama serve”\./);
      assert.match(row("LM Studio"), /^LM Studio 0\.3\.31\b/);
      assert.match(row("LM Studio"), /Running/);
      assert.doesNotMatch(row("LM Studio"), /Not running/);
      assert.doesNotMatch(row("Claude"), /Out of date/);
      assert.equal(await page.locator("fieldset").count(), 7, "one choice per category");
    } finally {
      await shot(page, "02-router-programs");
    }
  });

  await t.test("saves the routing, and the reopened page says it is configured", async () => {
    const { page, origin } = app;
    try {
      await page.getByRole("button", { name: "Save router setup" }).click();
      await page.getByText("Saved. Your routing is live.").waitFor();
      await shot(page, "03-router-saved");
      const stored = await page.evaluate(() => window.__VELMORIA_BRIDGE__.invoke("router_config_get"));
      assert.equal(Object.keys(stored.provider_choices).length, 7, JSON.stringify(stored));
      assert.ok(!Number.isNaN(Date.parse(stored.updated_utc)), "the back end stamps the time of the write");

      await page.goto(`${origin}/onboarding/router/`);
      const configured = page.getByText(/^Router configured\. 7 categories set, last updated .+\.$/);
      await configured.waitFor();
      assert.doesNotMatch(await configured.innerText(), /\d{4}-\d{2}-\d{2}T/, "the time as the member reads it");
      assert.equal(await page.getByRole("button", { name: "Save router setup" }).count(), 0, "nothing to choose");
    } finally {
      await shot(page, "04-router-configured");
    }
  });

  await t.test("after sign-in, Settings shows the programs and Connect keeps the engine order moved", async () => {
    const { driver, page, origin } = app;
    await page.goto(`${origin}/onboarding/sign-in/`);
    await signInThroughIdp({ page, driver, idpUrl: idp.url });

    try {
      await page.goto(`${origin}/settings/#settings-model-routing`);
      const routing = page.locator("#settings-model-routing");
      await routing.getByText("Out of date: needs 0.147.0 or newer.").waitFor();
      assert.equal(await routing.locator(".detected-programs li").count(), 5);
      assert.equal(await routing.getByText("Local + privacy").count(), 1, "the presets are listed");
      await routing.getByRole("button", { name: "Check again" }).click();
      await routing.getByText("Out of date: needs 0.147.0 or newer.").waitFor();
      await routing.evaluate((element) => element.scrollIntoView({ block: "start" }));
    } finally {
      await shot(page, "06-settings-model-routing", false);
    }

    const order = async () => page.locator("#connect-engine-order li strong").allInnerTexts();
    try {
      await page.goto(`${origin}/connect/#connect-engine-order`);
      await page.locator("#connect-engine-order li").first().waitFor();
      assert.deepEqual(await order(), ["Claude", "Codex"], "the default order");
      const saved = page.waitForResponse(
        (r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === "member_engine_order_set",
      );
      await page.getByRole("button", { name: "Move Codex up" }).click();
      await saved;
      // The list follows the answer a moment after it arrives.
      const codexFirst = page.locator("#connect-engine-order li:first-child strong", { hasText: /^Codex$/ });
      await codexFirst.waitFor();
      assert.deepEqual(await order(), ["Codex", "Claude"]);
      await page.reload();
      await codexFirst.waitFor();
      assert.deepEqual(await order(), ["Codex", "Claude"], "the order the back end kept");
    } finally {
      await shot(page, "07-connect-engine-order");
    }
  });

  await t.test("the router probe shows detection and routes a call", async () => {
    const { page, origin } = app;
    try {
      await page.goto(`${origin}/spikes/router-probe/`);
      await page.getByRole("button", { name: "Run" }).first().click();
      await page.locator(".probe-output", { hasText: '"minimum_version": "0.147.0"' }).waitFor();
      await page.getByLabel("Prompt").fill("Say hello");
      await page.getByRole("button", { name: "Run" }).nth(1).click();
      // No workspace is named, so no linked subscription may serve, and no key is set: the router's
      // own sentence, never a missing command.
      await page.getByText("This workspace has no AI account or API key it can use yet, so nothing ran.", { exact: true }).waitFor();
      assert.equal(await page.getByText(/Command router_invoke not found|not ready in this version/).count(), 0);
    } finally {
      await shot(page, "05-router-probe");
    }
    assert.deepEqual(app.pageErrors, [], "no uncaught error in the page");
  });
});
