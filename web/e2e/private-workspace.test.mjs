// The private workspace has one name and one way in, in Spanish and in English: the "Private" choice's
// Home holds one heading and its activation card (no second panel, no "personal brain"); a personal
// desk opened in a company workspace shows where it works and the way there, never a composer; that
// way leads to the activation card, which turns the workspace on; its Home then says nothing of a
// sign-in that ended beside a Claude account linked over the stand-in `claude`, and the desk has its
// composer there; the workspace keeps the one name "Private" in the top bar and the list once it is
// on, and its first-brief page says nothing of an ended sign-in either. Started by run.sh with this file's name and VELMORIA_STANDIN_CLI.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const COMPANY = "velmoria-dev";
const CREDENTIAL = "e2e-private-road-password-0123";

const WORDS = {
  en: {
    privateName: "Private",
    title: "Turn on your private workspace",
    deskTitle: "Daily Journal works in your private workspace",
    notYet: /Your private workspace is not turned on yet/,
    other: /personal brain|personal workspace|My Brain|We could not tell|Set up my/,
  },
  es: {
    privateName: "Privado",
    title: "Activa tu espacio privado",
    deskTitle: "Diario trabaja en tu espacio privado",
    notYet: /Tu espacio privado aún no está activado/,
    other: /cerebro personal|espacio personal|My Brain|No pudimos saber|Crear mi/,
  },
};

test("the private workspace has one name and one way in, and a fresh one's Home has no ended sign-in", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "VELMORIA_STANDIN_CLI is set, so `claude` is the stand-in's");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const main = page.locator("main");
  const useLanguage = (l) => page.evaluate((x) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(x)), l);
  // A link followed inside the page, as the sidebar's are, so this window's unlock holds.
  const followInPage = (path) =>
    page.evaluate((to) => {
      const link = document.createElement("a");
      link.href = to;
      document.body.append(link);
      link.click();
      link.remove();
    }, path);
  const company = async () => {
    await page.locator("#scope-select").selectOption({ label: "Velmoria Development" });
    await page.locator(".topbar-slot", { hasText: /^Velmoria Development$/ }).waitFor();
  };

  for (const language of ["es", "en"]) {
    const w = WORDS[language];

    await step(`${language}: the Private choice's Home has one heading and its activation card`, async () => {
      await useLanguage(language);
      await page.goto(`${origin}/`);
      await page.locator("#scope-select").selectOption({ label: w.privateName });
      const card = page.getByTestId("private-activation");
      await card.waitFor();
      // Give the frame's own read of the personal road its time before counting.
      await page.waitForTimeout(1500);
      const text = await main.innerText();
      assert.equal(text.split(w.title).length - 1, 1, `one heading names the workspace:\n${text}`);
      assert.doesNotMatch(text, w.other, "no second panel, route or name");
    });

    await step(`${language}: a personal desk in a company workspace shows where it works, not a composer`, async () => {
      await company();
      await page.goto(`${origin}/agents/daily-journal/`);
      await page.getByRole("heading", { name: w.deskTitle }).waitFor();
      await main.getByText(w.notYet).waitFor();
      assert.equal(await page.locator(".agent-desk").count(), 0, "no composer that cannot run here");
      await main.getByRole("button", { name: w.title }).waitFor();
    });
  }

  await step("en: the desk's way there is the activation card, which turns the workspace on", async () => {
    const begun = await bridge("claude_accounts_login_begin", { tenantId: COMPANY, label: "Work" });
    const linked = await bridge("claude_accounts_login_complete", { tenantId: COMPANY, loginId: begun.login_id, code: "DEMO-CODE" });
    assert.equal(linked.status, "linked", JSON.stringify(linked));
    await main.getByRole("button", { name: WORDS.en.title }).click();
    await page.waitForURL((url) => url.pathname === "/");
    const card = page.getByTestId("private-activation");
    await card.getByLabel("Password", { exact: true }).fill(CREDENTIAL);
    await card.getByLabel("The same password again").fill(CREDENTIAL);
    await card.getByRole("button", { name: "Turn it on" }).click();
    await page.getByTestId("recovery-nudge").waitFor();
    const row = (await bridge("tenant_list")).find((r) => r.is_active);
    assert.ok(row && row.tenant_id !== COMPANY, JSON.stringify(row));
  });

  await step("en: the new private workspace's Home says nothing of a sign-in that ended", async () => {
    const strip = page.getByTestId("linked-accounts");
    await strip.locator("li", { hasText: "Work" }).waitFor();
    await strip.getByText(/^Your private workspace has no sign-in of its own on this computer/).waitFor();
    const text = await main.innerText();
    assert.doesNotMatch(text, /has ended|Sign in again/, `no ended sign-in on a workspace just turned on:\n${text}`);
  });

  await step("en: the turned-on workspace keeps the one name in the top bar and the list, and its first brief says nothing of an ended sign-in", async () => {
    await page.locator(".topbar-slot", { hasText: /^Private$/ }).waitFor();
    const listed = await page.locator("#scope-select option").allInnerTexts();
    assert.ok(listed.includes("Private") && !listed.some((name) => /My Brain|Personal brain/i.test(name)), listed.join(", "));
    await followInPage("/settings/first-proof/");
    const strip = page.getByTestId("linked-accounts");
    await strip.getByText(/^Your private workspace has no sign-in of its own on this computer/).waitFor();
    assert.doesNotMatch(await main.innerText(), /has ended/);
    await followInPage("/");
    await page.getByTestId("linked-accounts").waitFor();
  });

  await step("en: in the private workspace the desk has its composer", async () => {
    // Inside the page, so the unlock of this window holds.
    await page.locator("nav.sidebar").getByRole("link", { name: /Daily Journal/ }).first().click();
    await page.locator(".agent-desk").waitFor();
    assert.equal(await page.getByRole("heading", { name: WORDS.en.deskTitle }).count(), 0);
  });

  assert.deepEqual(pageErrors, []);
});
