// A desk's runs against the models stand-in: the folder the runs work in granted beforehand, the
// model's answers scripted one per turn, the prompts it received read back, and each `agent_run`
// pinned to the hosted API the stand-in plays, its request kept for the flow to read.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const appData = join(process.env.XDG_DATA_HOME ?? ".", "com.velmoria.studio.dev");

/** Grants agents `folder`, as the folder dialog's "Allow" would have stored it. */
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

/** What the model answers next: one action or a final answer per turn. */
export async function scriptModel(modelsUrl, text) {
  const reply = await fetch(`${modelsUrl}/__standin/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ provider: "anthropic", text, times: 1 }),
  });
  assert.equal(reply.status, 200, "the models stand-in takes the answer");
}

/** The prompts the model received, oldest first, each as the request body's text. */
export async function modelPrompts(modelsUrl) {
  const reply = await fetch(`${modelsUrl}/__standin/requests?path=/v1/messages`);
  assert.equal(reply.status, 200);
  const listed = await reply.json();
  const requests = Array.isArray(listed) ? listed : listed.requests;
  return requests.map((r) => Buffer.from(r.body ?? "", "base64").toString("utf8"));
}

/**
 * Pins every run the page starts to the stand-in's hosted API with a key of the flow (the composer
 * has no key fields); answers the list the requests the desk sent are pushed onto, as it sent them.
 */
export async function pinRunsToStandin(page, origin, key) {
  const sent = [];
  await page.route(`${origin}/__velmoria/invoke`, async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.cmd !== "agent_run") return route.continue();
    sent.push(body.args.req);
    body.args.req = { ...body.args.req, provider_override: "anthropic-api", api_keys: { ANTHROPIC_API_KEY: key } };
    return route.continue({ postData: JSON.stringify(body) });
  });
  return sent;
}
