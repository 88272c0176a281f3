// A desk run started once the workspace's service has gone away: the run ends with one answer that
// a member can read, the back end stays up (a later command answers) and ends cleanly. The desk run,
// the brain and Connect each say once that the service cannot be reached, in the member's language
// (no card of Connect, your calls and Granola for agents among them, adds an error box of its own),
// and never show the transfer library's words.
// Started by run.sh with this file's name and VELMORIA_STANDIN_CLI.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const WORKSPACE = "Velmoria Development";
// What a library says of a refused connection, which a member must never read.
const RAW = /Failed to connect|Couldn't connect|127\.0\.0\.1|curl|runtime (call failed|HTTP error|unreachable|error)/;
const SENTENCE = {
  en: "Velmoria could not reach your workspace's service. Check your connection, then try again.",
  es: "Velmoria no pudo contactar con el servicio de tu espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo.",
};

/** What the page shows a member: its text as rendered, folded details left out. */
const shownText = (page) => page.locator("main").innerText();

/** Only the page's notice is an error box: your calls and Granola for agents among every card say nothing of their own. */
async function noBoxOfItsOwn(page, where) {
  for (const card of ["#connect-own-calls", "#connect-granola-agents"]) {
    await page.locator(card).waitFor();
    assert.equal(await page.locator(`${card} [role=alert]`).count(), 0, `${where}: ${card} shows no error box of its own`);
  }
  assert.equal(await page.locator("main .error-box:not(.service-unreachable)").count(), 0, `${where}: no card shows an error box of its own`);
}

/** The page says the sentence once and no library text. */
async function saysUnreachableOnce(page, language, where) {
  const text = await shownText(page);
  assert.equal(text.split(SENTENCE[language]).length - 1, 1, `${where} says the service is out of reach once:\n${text}`);
  assert.doesNotMatch(text, RAW, `${where} shows no library text`);
}

test("a desk run with the workspace's service unreachable ends with one answer and the back end stays up", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "the run needs the stand-in programs (VELMORIA_STANDIN_CLI)");
  const root = realpathSync(mkdtempSync(join(tmpdir(), "velmoria-unreachable-run-")));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  writeFileSync(join(root, "README.md"), "A project to try the agent on.\n");

  const { page, origin, driver, bridge, stopRuntime } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);

  await step("the desk opens in the workspace, then its service stops", async () => {
    await page.locator("#scope-select").selectOption({ label: WORKSPACE });
    await page.locator(".topbar-slot", { hasText: new RegExp(`^${WORKSPACE}$`) }).waitFor();
    await page.goto(`${origin}/agents/research`);
    await page.getByRole("button", { name: "Start the run" }).waitFor();
    await stopRuntime();
  });

  await step("the run ends with one answer", async () => {
    driver.send({ folder_choice: root });
    await page.getByRole("button", { name: "Choose a folder…" }).click();
    await page.locator(".folder-chosen").getByText(root, { exact: true }).waitFor();
    await page.getByRole("textbox", { name: "Task" }).fill("Look through this project and leave me a short note.");
    driver.send({ dialog_answer: "Allow" });
    // The whole reply: a run may end with a result or be refused, but it answers.
    const run = page
      .waitForResponse(
        (r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === "agent_run",
        { timeout: 120_000 },
      )
      .then((r) => r.json());
    run.catch(() => {});
    await page.getByRole("button", { name: "Start the run" }).click();
    const reply = await run;
    assert.ok("ok" in reply || "err" in reply, `agent_run answered: ${JSON.stringify(reply)}`);
    if ("err" in reply) assert.doesNotMatch(JSON.stringify(reply.err), RAW, "the refusal is a sentence");
    await page.getByRole("button", { name: "Start the run" }).waitFor({ timeout: 60_000 });
  });

  await step("the desk run says it once and lists its thread as out of reach", async () => {
    const turn = page.getByRole("article", { name: "Turn 1" });
    await turn.getByText(SENTENCE.en, { exact: false }).first().waitFor();
    await saysUnreachableOnce(page, "en", "the desk run");
    await page.getByTestId("thread-status").getByText("Could not reach your workspace's service").waitFor();
    await turn.getByText("Details").first().waitFor();
  });

  await step("the brain says it once, with Details and Try again", async () => {
    await page.goto(`${origin}/brain`);
    const notice = page.locator(".service-unreachable");
    await notice.waitFor();
    await notice.getByRole("button", { name: "Try again" }).waitFor();
    await notice.getByText("Details").waitFor();
    await page.waitForTimeout(1500);
    await saysUnreachableOnce(page, "en", "the brain");
  });

  await step("Connect says it once and repeats no retry line", async () => {
    await page.goto(`${origin}/connect`);
    await page.locator(".service-unreachable").waitFor();
    await page.waitForTimeout(2500);
    await saysUnreachableOnce(page, "en", "Connect");
    assert.equal(await page.getByText("Could not read this right now.").count(), 0, "no card repeats a retry line of its own");
    await noBoxOfItsOwn(page, "Connect");
  });

  await step("in Spanish the desk run and the brain say it in Spanish", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("es")));
    await page.goto(`${origin}/brain`);
    await page.locator(".service-unreachable").getByText(SENTENCE.es).waitFor();
    await page.waitForTimeout(1500);
    await saysUnreachableOnce(page, "es", "the Spanish brain");
    await page.goto(`${origin}/connect`);
    await page.locator(".service-unreachable").getByText(SENTENCE.es).waitFor();
    await page.waitForTimeout(2500);
    await saysUnreachableOnce(page, "es", "the Spanish Connect");
    await noBoxOfItsOwn(page, "the Spanish Connect");
    await page.goto(`${origin}/agents/research`);
    await page.getByRole("button", { name: "Abrir el hilo «Look through this project and leave me a short note.»" }).click();
    await page.getByRole("article", { name: "Turno 1" }).getByText(SENTENCE.es, { exact: false }).first().waitFor();
    await saysUnreachableOnce(page, "es", "the Spanish desk run");
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
  });

  await step("the back end still answers", async () => {
    const state = await bridge("auth_sign_in_state", {});
    assert.ok(state !== undefined && state !== null, "auth_sign_in_state answers after the run");
    assert.equal(driver.child.exitCode, null, "the back end is still running");
  });
});
