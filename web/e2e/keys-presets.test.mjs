// API keys and saved setups end to end: after signing in through the identity stand-in, Settings
// adds a provider key to the runtime stand-in's key service (the page keeps only the masked form
// and empties the key field), deletes it again, and creates, edits, previews and deletes a model
// preset, the built-in ones listed first. Connect shows the same keys, and its Claude section the
// back end's own answer for a computer without the program. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const PLAIN_KEY = "sk-e2e-plain-secret-7f3a9c";
const MASKED_KEY = `${PLAIN_KEY.slice(0, 3)}...${PLAIN_KEY.slice(-4)}`; // the stand-in's masking

test("Settings adds and deletes an API key and keeps saved setups; Connect shows its sections", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  const { page, origin, bridge, pageErrors } = await startSignedInApp(t, artefacts);
  const invoked = (cmd) =>
    page.waitForResponse((r) => r.url() === `${origin}/__velmoria/invoke` && JSON.parse(r.request().postData() ?? "{}").cmd === cmd);
  // The commands the page sent, in order, to check what follows what.
  const sent = [];
  page.on("request", (request) => {
    if (request.url() === `${origin}/__velmoria/invoke`) sent.push(JSON.parse(request.postData() ?? "{}").cmd);
  });
  const step = stepper(t, page, shots);

  await step("adds a key: the field empties, only the masked key shows, the router's cache is dropped", async () => {
    await page.goto(`${origin}/settings/#settings-api-keys`);
    const keys = page.locator("#settings-api-keys");
    await keys.getByText("No key is stored for this workspace yet.").waitFor();
    await keys.getByLabel("Provider").selectOption("openai");
    await keys.getByLabel("Name", { exact: true }).fill("Team key");
    const field = keys.getByLabel("API key");
    await field.fill(PLAIN_KEY);
    const added = invoked("byok_add_account");
    const dropped = invoked("byok_invalidate_resolver_cache");
    await keys.getByRole("button", { name: "Add key" }).click();
    assert.equal((await added).status(), 200);
    await dropped;
    await keys.getByText(`Added “Team key” (${MASKED_KEY}).`).waitFor();
    await keys.locator(".key-row", { hasText: "Team key" }).getByText(MASKED_KEY).waitFor();
    assert.equal(await field.inputValue(), "", "the key field is emptied once the key service holds the key");
    assert.ok(sent.indexOf("byok_invalidate_resolver_cache") > sent.indexOf("byok_add_account"), sent.join(","));
    assert.ok(!(await page.content()).includes(PLAIN_KEY), "the plain key is nowhere on the page");
    await keys.locator(".key-row", { hasText: "Team key" }).getByText("Default").waitFor();
  });

  await step("keeps the key across a reload, and Connect lists it too", async () => {
    await page.goto(`${origin}/connect/#connect-api-keys`);
    const keys = page.locator("#connect-api-keys");
    await keys.locator(".key-row", { hasText: "Team key" }).getByText(MASKED_KEY).waitFor();
    // Nobody's account is linked and no `claude` is on PATH: the back end lists only this
    // computer's own login, which no sign-in can reach without the program, and there is nothing to
    // link with.
    const claude = page.locator("#connect-claude-accounts");
    const ambient = claude.locator("li.list-row", { hasText: "Claude on this computer" });
    await ambient.getByText("Its program is not on this computer: install it again above").waitFor();
    assert.equal(await claude.locator("li.list-row").count(), 1);
    await claude.getByText("Claude Code is not installed on this computer.").waitFor();
    assert.equal(await claude.getByRole("button", { name: "Link account" }).count(), 0);
    assert.equal(await page.getByText(/not ready in this version|Command \S+ not found/).count(), 0);
  });

  await step("deletes the key", async () => {
    await page.goto(`${origin}/settings/#settings-api-keys`);
    const keys = page.locator("#settings-api-keys");
    const row = keys.locator(".key-row", { hasText: "Team key" });
    await row.waitFor();
    const deleted = invoked("byok_delete_account");
    const dropped = invoked("byok_invalidate_resolver_cache");
    await row.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    assert.equal((await deleted).status(), 200);
    await dropped;
    await keys.getByText("No key is stored for this workspace yet.").waitFor();
    const tenant = (await bridge("tenant_list")).find((r) => r.is_active)?.tenant_id;
    assert.deepEqual((await bridge("byok_list", { tenantId: tenant })).providers.openai?.accounts ?? [], []);
  });

  await step("creates a saved setup after the built-in ones", async () => {
    const presets = page.locator("#settings-presets");
    await presets.locator("[data-preset-id]").first().waitFor();
    const builtins = (await bridge("model_presets_list")).presets.filter((p) => p.is_builtin).map((p) => p.id);
    assert.equal(builtins.length, 4);
    await presets.getByRole("button", { name: "+ New setup" }).click();
    await presets.getByLabel("Id", { exact: true }).fill("e2e-brief");
    await presets.getByLabel("Title", { exact: true }).fill("Morning brief");
    await presets.getByLabel("Model", { exact: true }).fill("claude-sonnet");
    await presets.getByLabel("Instructions", { exact: true }).fill("Good morning {{user_name}} of {{team}}.");
    // Bound tools are picked by the names a member reads; the runtime gets the tools' own ids.
    const tools = presets.getByRole("group", { name: "Bound tools" });
    await tools.getByRole("checkbox", { name: "Search the web", exact: true }).check();
    await tools.getByRole("checkbox", { name: "Read the calendar", exact: true }).check();
    assert.equal(await tools.getByRole("textbox").count(), 0, "no tool id is typed");
    await presets.getByRole("button", { name: "Create setup" }).click();
    await presets.getByText("Created “Morning brief”.").waitFor();
    // The list is read again after the creation; its new row says that read has landed.
    await presets.locator('[data-preset-id="e2e-brief"]').waitFor();
    const stored = (await bridge("model_presets_list")).presets.find((p) => p.id === "e2e-brief");
    assert.deepEqual(stored?.bound_tool_ids, ["web_search", "calendar_read"]);
    const ids = await presets.locator("[data-preset-id]").evaluateAll((els) => els.map((el) => el.getAttribute("data-preset-id")));
    assert.deepEqual(ids, [...builtins, "e2e-brief"]);
    assert.equal(await presets.locator(`[data-preset-id="${builtins[0]}"]`).getByRole("button", { name: "Edit" }).count(), 0);
  });

  await step("edits it, and its preview renders the variables with the bound tools always on", async () => {
    const presets = page.locator("#settings-presets");
    const row = presets.locator('[data-preset-id="e2e-brief"]');
    await row.getByRole("button", { name: "Edit" }).click();
    await row.getByLabel("Title", { exact: true }).fill("Daily brief");
    await row.getByRole("button", { name: "Save changes" }).click();
    await presets.getByText("Saved “Daily brief”.").waitFor();
    await row.getByText("version 2").waitFor();

    await row.getByRole("button", { name: "Preview" }).click();
    const preview = row.getByRole("group", { name: "Preview of “Daily brief”" });
    await preview.getByLabel("Name to fill in").fill("Ana");
    await preview.getByLabel("Other variables").fill("team=North");
    await preview.getByRole("button", { name: "Render" }).click();
    await preview.getByText("Good morning Ana of North.").waitFor();
    assert.deepEqual(await preview.locator(".bound-tools li").allInnerTexts(), ["Search the web", "Read the calendar"]);
    assert.equal(await preview.getByRole("checkbox").count(), 0, "no switch turns a bound tool off");
    assert.equal(await preview.locator(".bound-tools").getByRole("button").count(), 0);
  });

  await step("deletes the saved setup", async () => {
    const presets = page.locator("#settings-presets");
    await presets.locator('[data-preset-id="e2e-brief"]').getByRole("button", { name: "Delete" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await presets.locator('[data-preset-id="e2e-brief"]').waitFor({ state: "detached" });
    assert.deepEqual(
      (await bridge("model_presets_list")).presets.filter((p) => !p.is_builtin),
      [],
      "the runtime holds no custom setup any more",
    );
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
