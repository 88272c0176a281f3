// The programs of an end-to-end run: the stand-ins and the headless driver as child processes
// whose output lines can be awaited, and Debian's Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createWriteStream, mkdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const STEP_TIMEOUT_MS = 30_000;

/** A child program; its standard output is read as lines, its standard error goes to a log file. */
export class Program {
  constructor(name, path, args, { artefacts, env = {} }) {
    this.name = name;
    this.lines = [];
    this.waiters = [];
    this.child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"] });
    const log = createWriteStream(join(artefacts, `${name}.log`));
    const out = createWriteStream(join(artefacts, `${name}.out`));
    this.child.stderr.pipe(log);
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    let buffered = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      out.write(chunk);
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        this.accept(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
      }
    });
    this.exited.then(() => {
      for (const waiter of this.waiters.splice(0)) waiter.fail(new Error(`${name} ended before printing ${waiter.what}`));
    });
  }

  accept(line) {
    this.lines.push(line);
    this.waiters = this.waiters.filter((waiter) => !waiter.offer(line));
  }

  /** The first line (from `from` on) that `matches`; fails after `timeout` ms or if the program ends. */
  waitForLine(what, matches, { from = 0, timeout = STEP_TIMEOUT_MS } = {}) {
    const seen = this.lines.slice(from).find(matches);
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`${this.name}: no ${what} within ${timeout} ms`));
      }, timeout);
      const waiter = {
        what,
        offer: (line) => {
          if (!matches(line)) return false;
          clearTimeout(timer);
          resolve(line);
          return true;
        },
        fail: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      };
      this.waiters.push(waiter);
    });
  }

  /** The JSON output lines (from `from` on) that `matches`, waiting for the first one. */
  async waitForJson(what, matches, options) {
    const line = await this.waitForLine(what, (text) => matches(parseJson(text)), options);
    return JSON.parse(line);
  }

  send(message) {
    this.child.stdin.write(`${JSON.stringify(message)}\n`);
  }

  /** Ends the program (its input first for the driver, then SIGTERM) and answers its exit. */
  async stop({ closeInput = false, grace = 10_000 } = {}) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    if (closeInput) this.child.stdin.end();
    else this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), grace);
    const exit = await this.exited;
    clearTimeout(timer);
    return exit;
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** A stand-in started on a free loopback port; its first output line is its base URL. */
export async function startStandin(name, path, artefacts, args = [], env = {}) {
  const program = new Program(name, path, args, { artefacts, env });
  const url = await program.waitForLine("base URL", (line) => line.startsWith("http://127.0.0.1:"));
  return { program, url };
}

/** Debian's Chromium, headless, on a profile folder of its own. */
export async function launchBrowser(artefacts) {
  const profile = join(artefacts, "chromium-profile");
  mkdirSync(profile, { recursive: true });
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.VELMORIA_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
  });
}

/**
 * Follows the address the application asked to open (in a driver line after `from`) through the
 * identity stand-in in a tab of its own, as the member's browser would, and answers that address and
 * the callback the stand-in redirected to.
 */
export async function followIdpAddress({ page, driver, idpUrl }, from) {
  const opened = await driver.waitForJson("an address to open", (m) => typeof m?.open_url === "string", { from });
  const tab = await page.context().newPage();
  const redirect = tab.waitForResponse((r) => r.url().startsWith(`${idpUrl}/user_management/authorize?`));
  const navigation = tab.goto(opened.open_url).catch(() => {}); // the link leaves the browser
  const callback = (await redirect).headers().location;
  await navigation;
  await tab.close();
  return { openUrl: opened.open_url, callback };
}

/**
 * Signs the member in through the identity stand-in's page, as their browser would: the address
 * the application opens is followed in a tab of its own, and its callback handed back as a deep link.
 */
export async function signInThroughIdp({ page, driver, idpUrl }) {
  const from = driver.lines.length;
  await page.getByRole("button", { name: "Sign in" }).click();
  const { callback } = await followIdpAddress({ page, driver, idpUrl }, from);
  driver.send({ deep_link: callback });
  await driver.waitForJson("the resolved identity", (m) => m?.event === "auth:identity-resolved", { from });
  await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
}

/**
 * One step of a flow as a subtest: a screenshot after it (named "-failed" when it throws), and
 * every later step skipped once one has failed.
 */
export function stepper(t, page, shots) {
  let failed = null;
  let count = 0;
  return (name, body) =>
    t.test(name, { skip: failed ? `"${failed}" failed` : false }, async () => {
      const shot = join(shots, `${String(++count).padStart(2, "0")}-${name.replace(/[^a-z0-9]+/gi, "-")}`);
      try {
        await body();
        await page.screenshot({ path: `${shot}.png`, fullPage: true });
      } catch (error) {
        failed = name;
        await page.screenshot({ path: `${shot}-failed.png`, fullPage: true }).catch(() => {});
        throw error;
      }
    });
}

/**
 * The answer of the next `cmd` the page invokes through the bridge (its `ok` member). `timeout` (ms)
 * is for commands that run programs of their own, whose time a busy machine stretches.
 */
export function nextAnswer(page, origin, cmd, { timeout } = {}) {
  return page
    .waitForResponse((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === cmd, {
      timeout,
    })
    .then(async (r) => (await r.json()).ok);
}

/** The model providers' stand-in and the settings that point the driver at it. */
export async function startModels(artefacts) {
  const { program, url } = await startStandin("models", process.env.VELMORIA_STANDIN_MODELS, artefacts);
  const local = (n) => program.waitForLine(`line ${n + 1}`, (l) => l.startsWith("http://127.0.0.1:"), { from: n });
  const [ollama, lmstudio] = await Promise.all([local(1), local(2)]).catch(async (error) => {
    await program.stop();
    throw error;
  });
  const env = {
    VELMORIA_ANTHROPIC_API_URL: url,
    VELMORIA_OPENAI_API_URL: url,
    VELMORIA_GEMINI_API_URL: url,
    VELMORIA_OLLAMA_PORT: new URL(ollama).port,
    VELMORIA_LMSTUDIO_PORT: new URL(lmstudio).port,
  };
  return { program, url, env };
}

/**
 * The name a private workspace's row of `tenant_list` is shown under: a label the back end gave it
 * itself reads as the interface's one name for it ("Private", "Privado"); one the member chose stays.
 */
export function privateWorkspaceShown(row, language = "en") {
  const given = ["", "My Brain", "Personal Brain", "Personal brain", "Personal", row.tenant_id].includes((row.label ?? "").trim());
  return given ? (language === "en" ? "Private" : "Privado") : row.label;
}

/**
 * Switches the page to the personal workspace `personal` (by the name the interface shows it under) and
 * unlocks it with `credential`: a private workspace opens only after the member unlocks it in this
 * window, and a reload locks it again.
 */
export async function unlockPersonalWorkspace(page, bridge, personal, credential) {
  const row = (await bridge("tenant_list")).find((r) => r.tenant_id === personal);
  const label = privateWorkspaceShown(row);
  await page.locator("#scope-select").selectOption({ label });
  await page.getByLabel("Your password").fill(credential);
  await page.getByRole("button", { name: "Unlock", exact: true }).click();
  await page.locator(".topbar-slot", { hasText: new RegExp(`^${label}$`) }).waitFor();
}

/**
 * Both stand-ins (and with `models` the model providers' one), the headless driver and Chromium,
 * signed in through the identity stand-in (unless `signIn` is false); all of it ended after the test
 * `t` (the driver must end cleanly). The browser's own dialogs (leaving unsaved work) are accepted; the
 * interface's confirmations are answered by the flow, by their buttons.
 */
// A process that keeps `port` of 127.0.0.1 bound without listening on it: a connection to it is
// refused at once, and no other server is given the port while it lives. The stopped server's
// connections can keep the port from being bound for a while (sockets of its that are still
// closing); nothing listens there meanwhile, so the port counts as held once a connection to it is
// refused, and the holder binds it as soon as they are gone.
function holdPort(port) {
  const script =
    "import errno, socket, sys, time\n" +
    "port = int(sys.argv[1])\n" +
    "s = socket.socket()\n" +
    "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n" +
    "def bound():\n" +
    "    try:\n" +
    "        s.bind(('127.0.0.1', port))\n" +
    "        return True\n" +
    "    except OSError as e:\n" +
    "        if e.errno != errno.EADDRINUSE: raise\n" +
    "        return False\n" +
    "def refused():\n" +
    "    c = socket.socket()\n" +
    "    try:\n" +
    "        c.connect(('127.0.0.1', port))\n" +
    "        return False\n" +
    "    except ConnectionRefusedError:\n" +
    "        return True\n" +
    "    finally:\n" +
    "        c.close()\n" +
    "held = False\n" +
    "for attempt in range(100):\n" +
    "    held = bound()\n" +
    "    if held or refused(): break\n" +
    "    time.sleep(0.05)\n" +
    "else:\n" +
    "    sys.exit('port %d is taken by another server' % port)\n" +
    "print('held', flush=True)\n" +
    "while not held:\n" +
    "    time.sleep(0.05)\n" +
    "    held = bound()\n" +
    "sys.stdin.read()\n";
  const child = spawn("python3", ["-c", script, String(port)], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the port holder ended before holding port ${port} (${code})`)));
    child.stdout.once("data", () => resolve(child));
  });
}

export async function startSignedInApp(t, artefacts, { models: withModels = false, granolaNotes = false, signIn = true } = {}) {
  // The identity stand-in first: the runtime's connector links go through its consent page.
  const idp = await startStandin("idp", process.env.VELMORIA_STANDIN_IDP, artefacts);
  const runtime = await startStandin("runtime", process.env.VELMORIA_STANDIN_RUNTIME, artefacts, [], {
    VELMORIA_STANDIN_CONSENT_ORIGIN: idp.url,
  }).catch(async (error) => {
    await idp.program.stop();
    throw error;
  });
  // With `granolaNotes`, the tool-server stand-in plays the meeting-notes service, a protected
  // resource of the identity stand-in, whose tokens then name it.
  const notes = granolaNotes
    ? await (async () => {
        const started = await startStandin("mcp", process.env.VELMORIA_STANDIN_MCP, artefacts, ["http", "--scenario", "granola", "--issuer", idp.url]);
        const set = await fetch(`${idp.url}/__standin/granola/settings`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ resource: `${started.url}/mcp` }),
        }).catch(() => null);
        if (set?.status !== 200) {
          await started.program.stop();
          throw new Error(`the identity stand-in refused the notes service: ${set?.status}`);
        }
        return started;
      })().catch(async (error) => {
        await Promise.all([runtime.program.stop(), idp.program.stop()]);
        throw error;
      })
    : null;
  const models = withModels
    ? await startModels(artefacts).catch(async (error) => {
        await Promise.all([runtime.program.stop(), idp.program.stop(), notes?.program.stop()]);
        throw error;
      })
    : null;
  const driver = new Program("headless", process.env.VELMORIA_HEADLESS, ["--serve-interface"], {
    artefacts,
    // Linear's key check goes to the identity stand-in, as scripts/run sets it up.
    // So is Granola's authorization for agents, as the issuer of the meeting-notes link; its notes
    // service is the tool-server stand-in a test starts.
    env: {
      VELMORIA_RUNTIME_URL: runtime.url,
      VELMORIA_IDP_URL: idp.url,
      VELMORIA_LINEAR_GRAPHQL_URL: `${idp.url}/graphql`,
      VELMORIA_GRANOLA_ISSUER: idp.url,
      VELMORIA_GRANOLA_MCP_URL: notes ? `${notes.url}/mcp` : `${idp.url}/mcp`,
      ...(models?.env ?? {}),
    },
  });
  let browser = null;
  t.after(async () => {
    await browser?.close().catch(() => {});
    rmSync(join(artefacts, "chromium-profile"), { recursive: true, force: true });
    const exit = await driver.stop({ closeInput: true });
    await Promise.all([runtime.program.stop(), idp.program.stop(), models?.program.stop(), notes?.program.stop()]);
    if (exit.code !== 0 || exit.signal !== null) throw new Error(`the driver did not end cleanly: ${JSON.stringify(exit)}`);
  });
  const entry = await driver.waitForLine("the address to open", () => true);
  browser = await launchBrowser(artefacts);
  browser.setDefaultTimeout(STEP_TIMEOUT_MS);
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("dialog", (dialog) => void dialog.accept());
  await page.goto(entry);
  await page.getByRole("heading", { name: "Welcome to Velmoria" }).waitFor();
  // With `signIn` false the app stays at the front door, for a flow that signs in its own way.
  if (signIn) await signInThroughIdp({ page, driver, idpUrl: idp.url });
  const bridge = (cmd, args) => page.evaluate(([c, a]) => window.__VELMORIA_BRIDGE__.invoke(c, a), [cmd, args]);
  // `stopRuntime` takes the workspace's service away for a flow of the failing world. Its port stays
  // held, bound but not listening, so a call to it is refused: a port left free could be taken by
  // another flow's server running beside this one, whose answers would be refusals of another kind.
  let portHolder = null;
  t.after(() => portHolder?.kill("SIGKILL"));
  const stopRuntime = async () => {
    await runtime.program.stop();
    portHolder = await holdPort(new URL(runtime.url).port);
  };
  return { page, origin: new URL(entry).origin, driver, bridge, pageErrors, stopRuntime, runtimeUrl: runtime.url, idpUrl: idp.url, modelsUrl: models?.url ?? null };
}
