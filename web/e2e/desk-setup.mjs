// The set-up the desk flows share: where a run keeps its artefacts, a project folder granted to
// agents as the folder dialog's "Allow" stores it, the models stand-in's script and what it
// received, the driver's own child programs, and the signed-in app on the development workspace.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

export const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
export const shots = join(artefacts ?? ".", "screenshots");
// A build of the test preset is not a release, so its application data folder carries ".dev".
export const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");
// The published tool servers pinned for the tests (scripts/setup installs them).
export const peers = process.env.VELMORIA_MCP_PEERS_DIR ?? fileURLToPath(new URL("../../tests/mcp_host/peers", import.meta.url));

/** Holds the flow to run.sh, which sets the artefacts folder, and makes its screenshot folder. */
export function prepareRun() {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
}

/** Grants agents writing (asked) in `folder`, as the folder dialog's "Allow" would have stored it. */
export function seedGrant(folder) {
  const pin = statSync(folder, { bigint: true });
  const registry = {
    version: 1,
    grants: [
      {
        id: randomBytes(16).toString("hex"),
        path: folder,
        dev: Number(pin.dev),
        ino: Number(pin.ino),
        // A ceiling never says "off"; exec "ask" needs no jail on this machine.
        ceiling: { write: "allow", exec: "ask" },
        used_ms: Date.now(),
      },
    ],
  };
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(join(appData, "agent-folder-grants.json"), JSON.stringify(registry), { mode: 0o600 });
}

/**
 * A project folder under the system's temporary folder, outside any repository so a desk runs in
 * the folder itself without a thread checkout: `files` (relative path → text) written in it, the
 * folder granted to agents, and removed when the test ends.
 */
export function grantedProject(t, prefix, files = {}) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  seedGrant(root);
  return root;
}

/** What the model answers next: one action or a final answer per turn, as text or as its record. */
export async function scriptModel(modelsUrl, turn) {
  const reply = await fetch(`${modelsUrl}/__standin/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ provider: "anthropic", text: typeof turn === "string" ? turn : JSON.stringify(turn), times: 1 }),
  });
  assert.equal(reply.status, 200, "the models stand-in takes the answer");
}

/** The model calls the models stand-in received, oldest first, as it lists them. */
export async function modelRequests(modelsUrl) {
  const reply = await fetch(`${modelsUrl}/__standin/requests?path=/v1/messages`);
  assert.equal(reply.status, 200);
  const listed = await reply.json();
  return Array.isArray(listed) ? listed : listed.requests;
}

/** The prompts the model received, oldest first, each as the request body's text. */
export async function modelPrompts(modelsUrl) {
  return (await modelRequests(modelsUrl)).map((r) => Buffer.from(r.body ?? "", "base64").toString("utf8"));
}

/** The programs the driver started directly whose command line names `script`: pid per program. */
export function childrenRunning(parentPid, script) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const argv = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (ppid === parentPid && argv.includes(script)) pids.push(Number(entry));
    } catch {
      // it ended while being read
    }
  }
  return pids.sort();
}

/** One call of the runtime stand-in's control routes (`/__standin/<path>`): a GET, or a POST of `body`. */
export async function standinControl(runtimeUrl, path, body) {
  const reply = await fetch(`${runtimeUrl}/__standin/${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(reply.status, 200, `${path}: ${await reply.clone().text()}`);
  return reply.json();
}

/** Holds that the driver runs one program of `script` and that it is not the one `before` named. */
export function assertReplacedProgram(parentPid, script, before) {
  const pids = childrenRunning(parentPid, script);
  assert.equal(pids.length, 1, `the old program was stopped: ${pids}`);
  assert.notEqual(pids[0], before, "the restart started a new program");
}

/** When the test ends (a step failed before removing them), ends the driver's children running `scripts`. */
export function endChildrenAfter(t, parentPid, scripts) {
  t.after(() => {
    for (const script of scripts)
      for (const pid of childrenRunning(parentPid, script)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
  });
}

/**
 * The composer has no provider or key fields: pins each run the page starts to the hosted API the
 * models stand-in plays, with `key`, on its way to the bridge. Answers the run requests as the page
 * sent them and the body of every invocation, in order.
 */
export async function pinRunsToHostedApi(page, origin, key) {
  const sent = [];
  const invoked = [];
  await page.route(`${origin}/__velmoria/invoke`, async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    invoked.push(body);
    if (body.cmd !== "agent_run") return route.continue();
    sent.push(body.args.req);
    body.args.req = { ...body.args.req, provider_override: "anthropic-api", api_keys: { ANTHROPIC_API_KEY: key } };
    return route.continue({ postData: JSON.stringify(body) });
  });
  return { sent, invoked };
}

/**
 * Steps with screenshots whose failure, with the desk's run (`running()`) still going, first stops
 * it, so the driver can end cleanly.
 */
export function runStoppingStepper(t, page, running) {
  const stepped = stepper(t, page, shots);
  return (name, body) =>
    stepped(name, async () => {
      try {
        await body();
      } catch (error) {
        await page.locator(".agent-desk").getByRole("button", { name: "Stop", exact: true }).click({ timeout: 2_000 }).catch(() => {});
        await running()?.catch(() => {});
        throw error;
      }
    });
}

/**
 * Starts a run from the desk's composer in `where` (the page, or a panel on it) and answers the
 * promise of its `agent_run` answer: the task typed, and with a `folder`, that folder typed with
 * writing asked and commands off.
 */
export async function startDeskRun(page, origin, task, { where = page, folder = null } = {}) {
  // The text box: once the accounts have loaded, the account picker is named after its "…for the
  // task" choice too, and a task already typed is part of the box's label text.
  await where.getByRole("textbox", { name: "Task" }).fill(task);
  if (folder !== null) {
    // The typed path sits behind its own control; the chooser comes first.
    if ((await where.getByLabel("Folder the agent works in").count()) === 0) await where.getByRole("button", { name: "Type a path instead" }).click();
    await where.getByLabel("Folder the agent works in").fill(folder);
    await where.getByLabel("Writing files").selectOption("ask");
    await where.getByLabel("Running commands").selectOption("off");
  }
  const ended = nextAnswer(page, origin, "agent_run");
  ended.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
  await where.getByRole("button", { name: "Start the run" }).click();
  return ended;
}

/** The sentence a run ends with when the model's call of read_file could not run, in each language. */
export const TOOL_NOT_RUN = {
  en: /I could not run the read_file tool, so I have no results to report\./,
  es: /No pude ejecutar la herramienta «read_file», así que no tengo resultados que darte\./,
};
/** The desk's composer and run summary as the member reads them, in each language. */
export const DESK_WORDS = {
  en: { task: "Task", folder: "Folder the agent works in", typePath: "Type a path instead", start: "Start the run", summary: "How the run ended", answer: "Answer" },
  es: { task: "Tarea", folder: "Carpeta en la que trabaja el agente", typePath: "Escribir una ruta", start: "Iniciar la ejecución", summary: "Cómo terminó la ejecución", answer: "Respuesta" },
};

/** Starts a run with `task` in `folder` from the desk's composer as `words` (DESK_WORDS[lang]) name it, and answers the promise of its `agent_run` answer. */
export async function startRunIn(page, origin, words, task, folder) {
  await page.getByRole("textbox", { name: words.task }).fill(task);
  if ((await page.getByLabel(words.folder).count()) === 0) await page.getByRole("button", { name: words.typePath }).click();
  await page.getByLabel(words.folder).fill(folder);
  const ended = nextAnswer(page, origin, "agent_run");
  ended.catch(() => {}); // awaited by the caller; a failed step must not leave it unhandled
  await page.getByRole("button", { name: words.start }).click();
  return ended;
}

/** The app signed in for a flow (harness options as `startSignedInApp` takes them), with its stepper. */
export async function signedInDesk(t, options) {
  prepareRun();
  const app = await startSignedInApp(t, artefacts, options);
  return { ...app, step: stepper(t, app.page, shots) };
}

/** A page (Home unless `path` names another) on the development workspace, chosen in the scope menu and named in the top bar. */
export async function viewDevelopmentWorkspace(page, origin, path = "/") {
  await page.goto(`${origin}${path}`);
  await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
  await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
}
