// The travel desk end to end: after signing in, the Trips canvas on /agents/travel/ tells its empty
// states apart, a folder of the temporary home is connected through the folder chooser, a trip with
// a gap between its two stops is saved (the gap shows as an open window), an entry is added to a
// city, a per-list CSV export is imported through the file chooser (a closed chooser first), and a
// line the member wrote below the itinerary's header on disk survives the next save.
// Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const vault = join(homedir(), "Vault");
const itinerary = join(vault, "🧳 Travel", "Itineraries", "lisbon-porto.md");
const dossier = join(vault, "🧳 Travel", "Dossiers", "lisbon-porto", "lisbon.md");
const exportFile = join(homedir(), "Downloads", "Want to go.csv");
const OUTSIDE = "A line the member wrote below the header.\n";

test("Trips creates a trip with an open window, adds an entry, imports saved places and keeps an outside line", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "readme.md"), "# Vault\n");
  mkdirSync(join(homedir(), "Downloads"), { recursive: true });
  // Takeout's per-list CSV: two places and a row without a title, which cannot be placed.
  writeFileSync(exportFile, "Title,Note,URL,Comment\nPastéis de Belém,custard tarts,https://maps.example/1,\nA Cevicheria,,,\n,orphan note,,\n");

  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const canvas = page.locator(".wayfen-canvas");
  const trip = canvas.getByRole("article", { name: "Lisbon and Porto" });
  const status = (form) => form.getByRole("status");

  await step("with no folder connected the canvas says so", async () => {
    await page.goto(`${origin}/agents/travel/`);
    await canvas.getByText("No folder is connected here yet. Connect one on Documents and your trips will show up here.").waitFor();
  });

  await step("a connected folder without a trips folder is told apart", async () => {
    // The note's link is the way there.
    await canvas.getByRole("link", { name: "Go to Documents" }).click();
    await page.waitForURL(`${origin}/docs/`);
    const folders = page.locator(".docs-folders-card");
    driver.send({ folder_choice: vault });
    await folders.getByRole("button", { name: "Connect a folder" }).click();
    await folders.getByText("Connected “Vault”.").waitFor();
    await page.goto(`${origin}/agents/travel/`);
    await canvas.getByText("Your connected folders hold no trips folder yet. Save a trip and Wayfen creates it.").waitFor();
  });

  await step("saves a trip with a gap between its stops, shown as an open window", async () => {
    await canvas.getByRole("button", { name: "New trip" }).click();
    const form = canvas.getByRole("form", { name: "New trip" });
    await form.getByLabel("Trip name").fill("Lisbon and Porto");
    await form.getByLabel("Short name for its files").fill("lisbon-porto");
    await form.getByLabel("First day").fill("2026-10-01");
    await form.getByLabel("Last day").fill("2026-10-12");
    await form.getByRole("button", { name: "Add a stop" }).click();
    await form.getByRole("button", { name: "Add a stop" }).click();
    const stops = [
      ["Lisbon", "Portugal", "2026-10-01", "2026-10-05"],
      ["Porto", "Portugal", "2026-10-09", "2026-10-12"],
    ];
    for (const [i, [city, country, arrive, depart]] of stops.entries()) {
      const stop = form.locator("fieldset").nth(i);
      await stop.getByLabel("City").fill(city);
      await stop.getByLabel("Country").fill(country);
      await stop.getByLabel("Arrive").fill(arrive);
      await stop.getByLabel("Leave").fill(depart);
    }
    await form.getByRole("button", { name: "Save trip" }).click();
    await status(form).getByText("Saved in Vault, 🧳 Travel/Itineraries/lisbon-porto.md", { exact: true }).waitFor();
    await trip.getByRole("heading", { name: "Lisbon and Porto", level: 3 }).waitFor();
    assert.deepEqual(await trip.getByRole("region", { name: "Stops" }).locator("li strong").allInnerTexts(), ["Lisbon, Portugal", "Porto, Portugal"]);
    const windows = await trip.getByRole("region", { name: "Open windows" }).locator("li").allInnerTexts();
    // The window's days in the member's language (the browser's en-US here).
    assert.equal(windows.length, 1);
    assert.match(windows[0], /^Oct 6\s*[–-]\s*8, 2026 \(3 days\) after Lisbon before Porto$/);
    const text = readFileSync(itinerary, "utf8");
    assert.ok(text.startsWith("---\n"), text);
    assert.match(text, /\n# Lisbon and Porto\n/);
  });

  await step("adds an entry to a city, which the shelf shows under its dossier", async () => {
    const form = canvas.getByRole("form", { name: "Add to a city" });
    assert.equal(await form.getByLabel("City").inputValue(), "Lisbon");
    await form.getByLabel("Place").fill("Time Out Market");
    await form.getByLabel("Note (optional)").fill("lunch on the first day");
    await form.getByRole("button", { name: "Add entry" }).click();
    await status(form).getByText("Added in Vault, 🧳 Travel/Dossiers/lisbon-porto/lisbon.md", { exact: true }).waitFor();
    const city = trip.getByRole("region", { name: "City research" }).getByRole("region", { name: "Lisbon" });
    await city.getByText("Time Out Market").waitFor();
    await city.getByText("lunch on the first day").waitFor();
    assert.match(readFileSync(dossier, "utf8"), /Time Out Market/);
  });

  await step("a closed file chooser imports nothing", async () => {
    const form = canvas.getByRole("form", { name: "Import saved places" });
    await form.getByLabel("Exported on").fill("2026-09-01");
    driver.send({ file_choice: null });
    await form.getByRole("button", { name: "Choose an export…" }).click();
    await status(form).getByText("Nothing was imported.").waitFor();
    assert.equal(await trip.getByRole("region", { name: "Saved-places imports" }).count(), 0);
  });

  await step("imports the chosen CSV export into the city beside the entry, with its receipt", async () => {
    const form = canvas.getByRole("form", { name: "Import saved places" });
    driver.send({ file_choice: exportFile });
    await form.getByRole("button", { name: "Choose an export…" }).click();
    await status(form).getByText("Want to go: 3 read, 2 placed, 1 not readable").waitFor();
    const city = trip.getByRole("region", { name: "City research" }).getByRole("region", { name: "Lisbon" });
    await city.getByText("Pastéis de Belém").waitFor();
    await city.getByText("A Cevicheria").waitFor();
    await city.getByText("Time Out Market").waitFor();
    const receipts = trip.getByRole("region", { name: "Saved-places imports" }).locator("li");
    assert.deepEqual(await receipts.allInnerTexts(), ["Want to go, exported 1 September 2026: 3 read, 2 placed, 1 not readable"]);
    const saved = readFileSync(dossier, "utf8");
    for (const name of ["Time Out Market", "Pastéis de Belém", "A Cevicheria"]) assert.ok(saved.includes(name), `${name} in the dossier`);
    assert.ok(!saved.includes("orphan note"), "a row without a title is not placed");
  });

  await step("a line written below the itinerary's header on disk survives the next save", async () => {
    const before = readFileSync(itinerary, "utf8");
    appendFileSync(itinerary, `\n${OUTSIDE}`);
    await trip.getByRole("button", { name: "Edit" }).click();
    const form = canvas.getByRole("form", { name: "Edit" });
    assert.equal(await form.getByLabel("Short name for its files").inputValue(), "lisbon-porto");
    await form.locator("fieldset").nth(0).getByLabel("Status").selectOption("locked");
    await form.getByRole("button", { name: "Save trip" }).click();
    await status(form).getByText("Saved in Vault, 🧳 Travel/Itineraries/lisbon-porto.md", { exact: true }).waitFor();
    await trip.locator('li[data-status="locked"]', { hasText: "Lisbon, Portugal" }).waitFor();
    const after = readFileSync(itinerary, "utf8");
    assert.ok(after.endsWith(`\n${OUTSIDE}`), after);
    // Only the header changed: the body, the member's line included, is kept byte for byte.
    const body = (text) => text.slice(text.indexOf("\n---\n", 4) + 5);
    assert.equal(body(after), `${body(before)}\n${OUTSIDE}`);
    assert.notEqual(after.slice(0, after.indexOf("\n---\n", 4)), before.slice(0, before.indexOf("\n---\n", 4)));
    assert.deepEqual(pageErrors, []);
  });
});
