// A newcomer's first session, in headless Chromium against the real back end (the headless driver
// in serve mode), the identity-provider and runtime stand-ins and a real keyring: sign in through
// the identity provider's page, land on home, switch workspace, switch the language to Spanish,
// sign out. Each step leaves a screenshot in the artefacts folder. Started by run.sh.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { launchBrowser, Program, STEP_TIMEOUT_MS, startModels, startStandin } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const SESSION_SERVICE = "velmoria-studio-workos-session.dev";
// The stand-ins' seeded member belongs to these workspaces (docs/standins.md).
const SEEDED = {
  "velmoria-dev": "Velmoria Development",
  "velmoria-internal": "Velmoria",
  norv: "Norv",
};

/** The workspaces whose session the keyring holds for this build's channel. */
function keyringSessions() {
  // secret-tool lists the attributes on standard error; the secrets on standard output are not read.
  const listing = spawnSync("secret-tool", ["search", "--all", "service", SESSION_SERVICE], {
    encoding: "utf8",
    stdio: ["ignore", "ignore", "pipe"],
  });
  assert.equal(listing.error, undefined, "secret-tool runs");
  return [...listing.stderr.matchAll(/^attribute\.account = (.*)$/gm)].map((m) => m[1]);
}

/** The model providers' stand-in, when the run names it. */
const startModelsIfNamed = () => (process.env.VELMORIA_STANDIN_MODELS ? startModels(artefacts) : null);

test("a newcomer signs in, lands on home, switches workspace, reads Spanish and signs out", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const runtime = await startStandin("runtime", process.env.VELMORIA_STANDIN_RUNTIME, artefacts);
  const idp = await startStandin("idp", process.env.VELMORIA_STANDIN_IDP, artefacts);
  const models = await startModelsIfNamed();
  const driver = new Program("headless", process.env.VELMORIA_HEADLESS, ["--serve-interface"], {
    artefacts,
    env: { VELMORIA_RUNTIME_URL: runtime.url, VELMORIA_IDP_URL: idp.url, ...(models?.env ?? {}) },
  });
  let browser = null;
  t.after(async () => {
    await browser?.close().catch(() => {});
    rmSync(join(artefacts, "chromium-profile"), { recursive: true, force: true });
    const exit = await driver.stop({ closeInput: true });
    await Promise.all([runtime.program.stop(), idp.program.stop(), models?.program.stop()]);
    assert.deepEqual(exit, { code: 0, signal: null }, "the driver ends cleanly when its input ends");
  });

  const entry = await driver.waitForLine("the address to open", () => true);
  assert.match(entry, /^http:\/\/127\.0\.0\.1:\d+\/__velmoria\/enter\/[A-Za-z0-9_-]{43}$/, "the first output line");
  const origin = new URL(entry).origin;
  browser = await launchBrowser(artefacts);
  browser.setDefaultTimeout(STEP_TIMEOUT_MS);
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  const bridge = (cmd, args) => page.evaluate(([c, a]) => window.__VELMORIA_BRIDGE__.invoke(c, a), [cmd, args]);
  // The workspace the back end works in, as the workspace index says.
  const activeWorkspace = async () => (await bridge("tenant_list")).find((row) => row.is_active)?.tenant_id ?? null;

  // Steps run in order; after a failed one the rest are skipped, and its screenshot is kept.
  let failed = null;
  const step = (name, body) =>
    t.test(name, { skip: failed ? `"${failed}" failed` : false }, async () => {
      const shot = join(shots, `${String(++step.count).padStart(2, "0")}-${name.replace(/[^a-z0-9]+/gi, "-")}`);
      try {
        await body();
        await page.screenshot({ path: `${shot}.png` });
      } catch (error) {
        failed = name;
        await page.screenshot({ path: `${shot}-failed.png` }).catch(() => {});
        throw error;
      }
    });
  step.count = 0;

  await step("opens the served interface on the sign-in front door", async () => {
    const landed = page.waitForResponse((r) => r.url() === `${origin}/` && r.request().isNavigationRequest());
    await page.goto(entry);
    await page.getByRole("heading", { name: "Welcome to Velmoria" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/onboarding/sign-in/", "no session: the start goes to sign-in");
    const policy = (await landed).headers()["content-security-policy"] ?? "";
    assert.match(policy, /script-src 'self'( 'sha256-[^']+')* 'nonce-[^']+'/, "the page's policy names the injected scripts");
    // The policy is in force: a script the page did not bring is refused, and the secret stays out
    // of the page's reach.
    const inPage = await page.evaluate(() => {
      const injected = document.createElement("script");
      injected.textContent = "window.__e2eInjected = true;";
      document.head.appendChild(injected);
      return { inlineRefused: window.__e2eInjected !== true, bridge: typeof window.__VELMORIA_BRIDGE__?.invoke, cookies: document.cookie };
    });
    assert.deepEqual(inPage, { inlineRefused: true, bridge: "function", cookies: "" });
    assert.deepEqual(keyringSessions(), [], "a fresh keyring");
  });

  await step("follows a link the desktop hands over", async () => {
    // The back end's navigation event reaches the page through the served bridge's event stream.
    driver.send({ deep_link: "velmoria-studio-dev://onboarding/team-member" });
    await page.waitForURL((url) => url.pathname.startsWith("/onboarding/team-member"));
    await page.goto(`${origin}/onboarding/sign-in/`);
    await page.getByRole("heading", { name: "Welcome to Velmoria" }).waitFor();
  });

  await step("signs in through the identity stand-in's page", async () => {
    const outputFrom = driver.lines.length;
    const begun = page.waitForResponse(
      (r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === "auth_identity_sign_in_begin",
    );
    await page.getByRole("button", { name: "Sign in" }).click();
    const answer = await (await begun).json();
    const authorizeUrl = answer.ok?.authorize_url;
    assert.ok(authorizeUrl?.startsWith(`${idp.url}/user_management/authorize?`), JSON.stringify(answer));

    // The application hands the page to the member's browser (the driver prints the address).
    const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", {
      from: outputFrom,
    });
    assert.equal(opened.open_url, authorizeUrl);
    await page.getByText("Finish in your browser").waitFor();

    // The member's browser: a tab of its own follows the provider's page, which signs the seeded
    // member in and sends the browser to the application's link.
    const tab = await browser.newPage();
    const redirect = tab.waitForResponse((r) => r.url().startsWith(`${idp.url}/user_management/authorize?`));
    const navigation = tab.goto(opened.open_url).catch(() => {}); // the link leaves the browser
    const response = await redirect;
    await navigation;
    await tab.close();
    assert.equal(response.status(), 302);
    const callback = response.headers().location;
    assert.match(callback, /^velmoria-studio-dev:\/\/callback\?code=[^&]+&state=/);
    assert.equal(new URL(callback).searchParams.get("state"), answer.ok.state);

    // The desktop hands the link to the running application.
    driver.send({ deep_link: callback });
    const resolved = await driver.waitForJson("the resolved identity", (m) => m?.event === "auth:identity-resolved", {
      from: outputFrom,
    });
    assert.deepEqual(resolved.payload.scopes.map((s) => s.tenant_id).sort(), Object.keys(SEEDED).sort());
    const stored = keyringSessions();
    assert.ok(stored.length > 0 && stored.every((id) => id in SEEDED), `the keyring holds the session: ${stored}`);
  });

  let activeAfterSignIn = null;
  await step("lands on home with the new workspaces", async () => {
    await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    const workspaces = page.locator("#scope-select");
    await workspaces.waitFor();
    const labels = await workspaces.locator("option").allTextContents();
    for (const label of Object.values(SEEDED)) assert.ok(labels.includes(label), `${label} among ${labels}`);
    activeAfterSignIn = await activeWorkspace();
    assert.ok(activeAfterSignIn in SEEDED, `the back end works in one of them: ${activeAfterSignIn}`);
    assert.equal(await bridge("auth_sign_in_state"), "signed_in");
  });

  await step("switches to another workspace", async () => {
    const target = Object.keys(SEEDED).find((id) => id !== activeAfterSignIn);
    await page.locator("#scope-select").selectOption({ label: SEEDED[target] });
    // The frame names the workspace only once the back end has switched to it.
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${SEEDED[target]}$`) }).waitFor();
    assert.equal(await activeWorkspace(), target);
    assert.equal(await page.locator("#scope-select").inputValue(), target);
  });

  await step("switches the language to Spanish", async () => {
    const sidebar = page.locator("nav.sidebar");
    await sidebar.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
    await page.getByLabel("Language").selectOption("es");
    await page.getByRole("heading", { name: "Ajustes", level: 1 }).waitFor();
    await sidebar.getByRole("link", { name: "Inicio" }).waitFor();
    await page.getByRole("button", { name: "Perfil" }).waitFor();
    assert.equal(await page.getByLabel("Idioma").inputValue(), "es");
  });

  await step("signs out, back to the front door in Spanish", async () => {
    await page.getByRole("button", { name: "Perfil" }).click();
    await page.getByRole("menuitem", { name: "Cerrar sesión" }).click();
    await page.getByRole("heading", { name: "Te damos la bienvenida a Velmoria" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/onboarding/sign-in/");
    assert.equal(await bridge("auth_sign_in_state"), "lapsed");
    assert.equal(await bridge("auth_active_tenant"), null);
    assert.deepEqual(keyringSessions(), [], "the sessions left the keyring");
    const logouts = await (await fetch(`${idp.url}/__standin/requests?path=/user_management/sessions/logout`)).json();
    assert.ok(logouts.length >= 1, "the session was ended at the provider");
  });

  assert.deepEqual(pageErrors, [], "no uncaught error in the page");
});
