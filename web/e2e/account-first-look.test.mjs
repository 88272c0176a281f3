// One account state from the first look, in English then in Spanish, on the programs stand-in
// (VELMORIA_STANDIN_CLI) with the demo scenario, whose member signed in to claude and codex long ago
// (`velmoria-standin-cli signed-in` leaves the programs' sign-in files in the home, as the real
// programs do): Home's "Your AI accounts" and Connect's Claude and Codex rows read "Linked" before
// any check and after one, and the inference pool's lines agree with them. With Codex's sign-in gone
// from its files, its row says "Needs sign-in" before and after a check (never another word for the
// same state) and offers a sign-in, on Connect and on Home; that sign-in links the account. Started
// by run.sh with this file's name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { artefacts, shots, viewDevelopmentWorkspace } from "./desk-setup.mjs";
import { nextAnswer, startSignedInApp, STEP_TIMEOUT_MS, stepper } from "./harness.mjs";

const home = homedir();
const standinHome = join(home, ".velmoria-standin-cli");
const DEMO = fileURLToPath(new URL("../../standins/clis/demo-scenario.json", import.meta.url));
const CODEX_AUTH = join(home, ".codex", "auth.json");

const WORDS = {
  en: {
    linked: "Linked", needs: "Needs sign-in", checkedNow: "Checked just now.", check: "Check", checkAgain: "Check again",
    signIn: "Sign in", claudeRow: "Claude on this computer", codexRow: "Codex on this computer",
    plane: "Ready: your sign-in to this workspace lets its work use your subscriptions here; each account below says whether it is signed in.",
    claudeInstalled: "Claude Code is installed.", codexFound: "found; not seen failing", accountLinked: "The account is linked.",
    codexNeeds: "needs a sign-in: Sign in on its row below",
    other: /Not checked yet|Session expired|Sesión caducada|Sin comprobar/,
  },
  es: {
    linked: "Vinculada", needs: "Falta iniciar sesión", checkedNow: "Comprobado ahora mismo.", check: "Comprobar",
    checkAgain: "Comprobar de nuevo", signIn: "Iniciar sesión", claudeRow: "Claude en este equipo", codexRow: "Codex en este equipo",
    plane: "Listo: tu sesión en este espacio deja que su trabajo use tus suscripciones de este equipo; cada cuenta de abajo dice si tiene la sesión iniciada.",
    claudeInstalled: "Claude Code está instalado.", codexFound: "encontrado; no se le ha visto fallar", accountLinked: "La cuenta está vinculada.",
    codexNeeds: "necesita iniciar sesión: Iniciar sesión en su fila de abajo",
    other: /Not checked yet|Session expired|Sesión caducada|Sin comprobar/,
  },
};

test("accounts say one state from the first look, the pool agrees, and a row that needs a sign-in offers it", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` and `codex` are the stand-in's");
  mkdirSync(standinHome, { recursive: true });
  copyFileSync(DEMO, join(standinHome, "scenario.json"));
  execFileSync(process.env.VELMORIA_STANDIN_CLI, ["signed-in"], { env: { ...process.env, HOME: home } });
  for (const file of [join(home, ".claude.json"), join(home, ".claude", ".credentials.json"), CODEX_AUTH])
    assert.ok(existsSync(file), `the stand-in left ${file}`);

  const { page, origin, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const chip = (provider) => page.getByTestId(`linked-${provider}-default`);
  const connectRow = (id, name) => page.locator(`${id} li.list-row`, { hasText: name });
  const setLanguage = (language) =>
    page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    await step(`${language}: Home's accounts read Linked before any check and after one`, async () => {
      await setLanguage(language);
      await viewDevelopmentWorkspace(page, origin, "/");
      for (const provider of ["claude", "codex"]) {
        const detail = chip(provider).locator(".list-row-detail");
        await detail.getByText(w.linked).waitFor();
        assert.equal((await detail.innerText()).trim(), w.linked, provider);
      }
      await page.getByTestId("linked-accounts").screenshot({ path: join(shots, `${language}-first-look-home.png`) });
      for (const provider of ["claude", "codex"]) {
        const checked = nextAnswer(page, origin, `${provider}_accounts_refresh`, { timeout: 60_000 });
        await chip(provider).getByRole("button", { name: w.checkAgain }).click();
        assert.equal((await checked).status, "logged_in", provider);
        await chip(provider).getByText(w.checkedNow).waitFor();
        assert.equal((await chip(provider).locator(".list-row-detail").innerText()).trim(), `${w.linked} · ${w.checkedNow}`);
      }
      assert.doesNotMatch(await page.getByTestId("linked-accounts").innerText(), w.other);
      assert.doesNotMatch(await page.getByTestId("linked-accounts").innerText(), new RegExp(w.needs));
    });

    await step(`${language}: Connect's rows read Linked and the inference pool agrees`, async () => {
      await page.goto(`${origin}/connect/#connect-claude-accounts`);
      await connectRow("#connect-claude-accounts", w.claudeRow).locator(".badge-linked", { hasText: w.linked }).waitFor();
      await connectRow("#connect-codex-accounts", w.codexRow).locator(".badge-linked", { hasText: w.linked }).waitFor();
      const pool = page.locator("#connect-inference-pool");
      await pool.getByText(w.plane, { exact: true }).waitFor();
      await pool.getByText(w.claudeInstalled, { exact: true }).waitFor();
      await pool.locator("li", { hasText: "Codex" }).getByText(w.codexFound).waitFor();
      for (const id of ["#connect-claude-accounts", "#connect-codex-accounts"]) {
        assert.doesNotMatch(await page.locator(id).innerText(), w.other);
        assert.doesNotMatch(await page.locator(id).innerText(), new RegExp(w.needs));
      }
      await pool.screenshot({ path: join(shots, `${language}-first-look-pool.png`) });
    });
  }

  await step("codex's sign-in gone from its files: one state before and after a check, and a sign-in offered", async () => {
    rmSync(CODEX_AUTH);
    for (const language of ["en", "es"]) {
      const w = WORDS[language];
      await setLanguage(language);
      await page.goto(`${origin}/connect/#connect-codex-accounts`);
      // Only the fragment may differ from the page before: load it again for the language to take.
      await page.reload();
      const row = connectRow("#connect-codex-accounts", w.codexRow);
      // The earlier check remembered a sign-in; this one reads the files again.
      const checked = nextAnswer(page, origin, "codex_accounts_refresh");
      await row.getByRole("button", { name: w.check, exact: true }).click();
      assert.equal((await checked).status, "session_expired");
      await row.getByRole("status").getByText(w.checkedNow, { exact: true }).waitFor();
      await row.locator(".badge", { hasText: w.needs }).waitFor();
      await row.getByRole("button", { name: w.signIn, exact: true }).waitFor();
      assert.doesNotMatch(await row.innerText(), w.other);
      await page.reload();
      await connectRow("#connect-codex-accounts", w.codexRow).locator(".badge", { hasText: w.needs }).waitFor();
      // The pool's Codex line reads the same record as the row.
      await page.locator("#connect-inference-pool li", { hasText: "Codex" }).getByText(w.codexNeeds).waitFor();
      for (const width of [800, 1600]) {
        await page.setViewportSize({ width, height: 1000 });
        await page.locator("#connect-codex-accounts").screenshot({ path: join(shots, `${language}-codex-needs-sign-in-${width}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 800 });

      await viewDevelopmentWorkspace(page, origin, "/");
      const detail = chip("codex").locator(".list-row-detail");
      await detail.getByText(w.needs).waitFor();
      const link = chip("codex").getByRole("link", { name: w.signIn, exact: true });
      assert.equal(await link.getAttribute("href"), "/connect/#connect-codex-accounts");
      assert.doesNotMatch(await chip("codex").innerText(), w.other);
      for (const width of [800, 1600]) {
        await page.setViewportSize({ width, height: 1000 });
        await page.getByTestId("linked-accounts").screenshot({ path: join(shots, `${language}-home-codex-needs-sign-in-${width}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await step("es: Codex's Sign in links the account, and the row reads Linked", async () => {
    const w = WORDS.es;
    await page.goto(`${origin}/connect/#connect-codex-accounts`);
    const section = page.locator("#connect-codex-accounts");
    const begun = nextAnswer(page, origin, "codex_accounts_login_begin");
    await connectRow("#connect-codex-accounts", w.codexRow).getByRole("button", { name: w.signIn, exact: true }).click();
    assert.match((await begun).authorize_url, /^https:\/\//);
    await section.getByText(w.accountLinked).waitFor({ timeout: STEP_TIMEOUT_MS });
    await section.locator("li.list-row .badge-linked", { hasText: w.linked }).first().waitFor();
    assert.doesNotMatch(await section.innerText(), new RegExp(w.needs));
  });

  await step("the page threw nothing", async () => {
    await setLanguage("en");
    assert.deepEqual(pageErrors, []);
  });
});
