// The personal syncs end to end: after signing in, the personal workspace is turned on and unlocked
// in this window; two folders of the temporary home are granted to it through the folder chooser
// (answers scripted on the driver's input). Settings' notes-folder section previews the notes
// folder, enables it (every note reaches the runtime stand-in's vault), sends only the one note
// edited on disk at the next "Sync now", stops (the notes kept), is enabled again without sending
// them twice, and stops with the sent notes removed. Then the journal sync: switched on, "Sync now"
// sends the floor-tagged entries of the granted folders to the journal ingest and shows the run;
// an entry edited on disk is the only one sent again. The window moves inside the page, as a
// reload locks the private workspace again. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper, unlockPersonalWorkspace } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const CREDENTIAL = "e2e-personal-credential-0123456789";
const notes = join(homedir(), "Notes");
const journal = join(homedir(), "Journal");

// The notes the sync takes in (Markdown and text, one in a subfolder) and one file it leaves out.
const NOTES = {
  "plan.md": { body: "# Plan\n\nfirst line\n", format: "markdown" },
  "ideas.md": { body: "# Ideas\n\n- a garden\n", format: "markdown" },
  "meetings/monday.md": { body: "# Monday\n\nstand-up\n", format: "markdown" },
  "shopping.txt": { body: "bread\nmilk\n", format: "text" },
};
const EDITED = "# Plan\n\nfirst line\nsecond line, written outside the app\n";

// Journal entries: front matter with a floor (one with its own id), and a note without any.
const entry = (floor, date, body, uuid) =>
  ["---", `floor: ${floor}`, `date_iso: ${date}`, ...(uuid ? [`uuid: ${uuid}`] : []), "---", "", body, ""].join("\n");
const ENTRIES = {
  "2026-12-01.md": entry("Calm", "2026-12-01T08:00:00Z", "A walk by the river.", "entry-river"),
  "2026-12-02.md": entry("Hopeful", "2026-12-02T08:00:00Z", "The plan is taking shape."),
};

function makeFolders() {
  mkdirSync(join(notes, "meetings"), { recursive: true });
  for (const [path, { body }] of Object.entries(NOTES)) writeFileSync(join(notes, path), body);
  writeFileSync(join(notes, "photo.png"), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  mkdirSync(journal, { recursive: true });
  for (const [path, text] of Object.entries(ENTRIES)) writeFileSync(join(journal, path), text);
  writeFileSync(join(journal, "unsorted.md"), "No front matter, so no journal entry.\n");
}

test("Notes folder previews, enables, sends only an edited note and stops with removal; journal sync runs", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  makeFolders();
  const { page, origin, driver, bridge, pageErrors, runtimeUrl } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  let personal = null;
  // What the runtime stand-in holds for the personal workspace: vault items, requests, journal.
  const held = async () => {
    const answer = await fetch(`${runtimeUrl}/__standin/personal_sync?tenant_id=${encodeURIComponent(personal)}`);
    assert.equal(answer.status, 200);
    return answer.json();
  };
  const vaultRequests = (state) => state.requests.filter((r) => r.route === "vault");
  const section = page.locator(".card", { has: page.getByRole("heading", { name: "Notes folder", exact: true }) });
  const journalCard = page.locator(".card", { has: page.getByRole("heading", { name: "Journal sync", exact: true }) });
  let before = 0;

  await step("turns on the personal workspace and unlocks it", async () => {
    const enabled = await bridge("tenant_personal_enable", { tenantId: "velmoria-dev", personalCredential: CREDENTIAL });
    assert.equal(enabled.bearer_minted, true, JSON.stringify(enabled));
    personal = enabled.personal_scope_id;
    // A fresh page lists the new workspace; it is locked until unlocked in that page.
    await page.goto(`${origin}/`);
    await unlockPersonalWorkspace(page, bridge, personal, CREDENTIAL);
  });

  await step("grants the notes and journal folders through the chooser", async () => {
    await page.locator('a[href="/docs/"]').first().click();
    const folders = page.locator(".docs-folders-card");
    for (const [path, name] of [
      [notes, "Notes"],
      [journal, "Journal"],
    ]) {
      driver.send({ folder_choice: path });
      await folders.getByRole("button", { name: "Connect a folder" }).click();
      await folders.getByText(`Connected “${name}”.`).waitFor();
    }
  });

  await step("previews the notes folder: its notes counted, the picture left out, nothing sent", async () => {
    await page.locator('a[href="/settings/"]').first().click();
    await page.getByRole("tab", { name: "Brain, notes and vault" }).click();
    await section.getByTestId("notes-folder-off").waitFor();
    const picker = section.getByLabel("Folder");
    // The folder list arrives after the section is drawn.
    await picker.locator("option", { hasText: "Journal" }).waitFor({ state: "attached" });
    assert.deepEqual((await picker.locator("option").allInnerTexts()).sort(), ["Journal", "Notes"]);
    await picker.selectOption({ label: "Notes" });
    await section.getByRole("button", { name: "Preview" }).click();
    await section.getByTestId("notes-folder-preview").getByText("4 notes would be synced; 1 file is left out.").waitFor();
    const state = await held();
    assert.deepEqual(vaultRequests(state), [], "a preview sends nothing");
    assert.deepEqual(state.items, {});
  });

  await step("enables the folder: exactly its notes reach the vault", async () => {
    await section.getByRole("button", { name: "Sync this folder" }).click();
    await section.getByText("Syncing Notes.").waitFor();
    await section.getByText(/; 4 notes in your brain\.$/).waitFor();
    const state = await held();
    assert.deepEqual(Object.keys(state.items).sort(), Object.keys(NOTES).sort());
    for (const [path, { body, format }] of Object.entries(NOTES)) {
      assert.equal(state.items[path].body, body, path);
      assert.equal(state.items[path].format, format, path);
    }
    const sent = vaultRequests(state).flatMap((r) => r.items);
    assert.deepEqual(sent.sort(), Object.keys(NOTES).sort(), "each note sent once");
    before = state.requests.length;
  });

  await step("Connect shows the same section, and an unchanged folder sends no note at its Sync now", async () => {
    await page.locator('a[href="/connect/"]').first().click();
    await page.getByRole("heading", { name: "Connect", level: 1 }).waitFor();
    await section.getByText("Syncing Notes.").waitFor();
    const answer = page.waitForResponse((r) => r.url().endsWith("/__velmoria/invoke") && r.request().postData()?.includes("notes_folder_sync_now"));
    await section.getByRole("button", { name: "Sync now" }).click();
    await answer;
    await section.getByText(/; 4 notes in your brain\.$/).waitFor();
    const state = await held();
    assert.deepEqual(vaultRequests({ requests: state.requests.slice(before) }).flatMap((r) => [...r.items, ...r.deleted]), []);
    before = state.requests.length;
  });

  await step("a note edited on disk is the only one Sync now sends", async () => {
    await page.locator('a[href="/settings/"]').first().click();
    await page.getByRole("tab", { name: "Brain, notes and vault" }).click();
    await section.getByText("Syncing Notes.").waitFor();
    writeFileSync(join(notes, "plan.md"), EDITED);
    const answer = page.waitForResponse((r) => r.url().endsWith("/__velmoria/invoke") && r.request().postData()?.includes("notes_folder_sync_now"));
    await section.getByRole("button", { name: "Sync now" }).click();
    await answer;
    await section.getByText(/; 4 notes in your brain\.$/).waitFor();
    const state = await held();
    const since = vaultRequests({ requests: state.requests.slice(before) });
    assert.deepEqual(since.flatMap((r) => r.items), ["plan.md"]);
    assert.deepEqual(since.flatMap((r) => r.deleted), []);
    assert.equal(state.items["plan.md"].body, EDITED);
    assert.equal(state.items["ideas.md"].body, NOTES["ideas.md"].body);
    before = state.requests.length;
  });

  await step("stops without removal: the vault keeps the notes and the section offers their removal", async () => {
    await section.getByRole("button", { name: "Stop", exact: true }).click();
    await section.getByText("The stopped folder's notes may still be in your brain.").waitFor();
    await section.getByRole("button", { name: "Remove sent notes" }).waitFor();
    const state = await held();
    assert.deepEqual(Object.keys(state.items).sort(), Object.keys(NOTES).sort());
    assert.deepEqual(vaultRequests({ requests: state.requests.slice(before) }), []);
    before = state.requests.length;
  });

  await step("enabling the same folder again sends nothing the vault already holds", async () => {
    await section.getByLabel("Folder").selectOption({ label: "Notes" });
    await section.getByRole("button", { name: "Sync this folder" }).click();
    await section.getByText("Syncing Notes.").waitFor();
    await section.getByText(/; 4 notes in your brain\.$/).waitFor();
    const state = await held();
    assert.deepEqual(vaultRequests({ requests: state.requests.slice(before) }), []);
    assert.equal(state.items["plan.md"].body, EDITED);
    before = state.requests.length;
  });

  await step("stops and removes: the vault's notes of the folder deleted, the section off", async () => {
    await section.getByRole("button", { name: "Stop and remove sent notes" }).click();
    await section.getByTestId("notes-folder-off").waitFor();
    await section.getByRole("button", { name: "Sync this folder" }).waitFor();
    assert.equal(await section.getByText("The stopped folder's notes may still be in your brain.").count(), 0);
    const state = await held();
    assert.deepEqual(state.items, {});
    const since = vaultRequests({ requests: state.requests.slice(before) });
    assert.deepEqual(since.flatMap((r) => r.items), []);
    assert.deepEqual(since.flatMap((r) => r.deleted).sort(), Object.keys(NOTES).sort());
    assert.deepEqual(await bridge("notes_folder_status", { scopeId: personal }), {
      enabled: false,
      locked: false,
      folder: null,
      last_synced_at: null,
      notes_sent: 0,
      removable: false,
    });
  });

  await step("turns journal sync on, naming the granted folders; nothing is sent by the switch", async () => {
    await journalCard.getByText("No run yet.").waitFor();
    await journalCard.getByTestId("journal-sync-folders").getByText("Folders: Journal, Notes").waitFor();
    const toggle = journalCard.getByRole("checkbox", { name: "Sync my journal" });
    assert.equal(await toggle.isChecked(), false);
    // A click, not check(): the switch shows the back end's answer once it lands.
    await toggle.click();
    await journalCard.getByRole("button", { name: "Sync now" }).waitFor();
    assert.equal(await toggle.isChecked(), true);
    assert.deepEqual((await held()).journal, []);
  });

  await step("Sync now sends the floor-tagged entries and shows the run", async () => {
    await journalCard.getByRole("button", { name: "Sync now" }).click();
    await journalCard.getByText(/^Last run .+: 2 entries sent\.$/).waitFor();
    const { journal: stored } = await held();
    assert.deepEqual(
      stored.map((e) => [e.floor, e.ts, e.body]).sort(),
      [
        ["Calm", "2026-12-01T08:00:00Z", "A walk by the river."],
        ["Hopeful", "2026-12-02T08:00:00Z", "The plan is taking shape."],
      ],
    );
    // The record of what the runtime acknowledged, beside the entries in the folder's own ".velmoria".
    const record = JSON.parse(readFileSync(join(journal, ".velmoria", "journal_sync_state.json"), "utf8"));
    assert.equal(Object.keys(record).length, 2, JSON.stringify(record));
    assert.ok("entry-river" in record, "an entry's own id names it in the record");
  });

  await step("an entry edited on disk is the only one the next run sends", async () => {
    writeFileSync(join(journal, "2026-12-02.md"), entry("Hopeful", "2026-12-02T08:00:00Z", "The plan is taking shape, slowly."));
    await journalCard.getByRole("button", { name: "Sync now" }).click();
    await journalCard.getByText(/^Last run .+: 1 entry sent\.$/).waitFor();
    const { journal: stored } = await held();
    assert.equal(stored.length, 3);
    assert.deepEqual([stored[2].floor, stored[2].body], ["Hopeful", "The plan is taking shape, slowly."]);
  });

  assert.deepEqual(pageErrors, []);
});
