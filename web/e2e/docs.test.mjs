// The documents page end to end: after signing in, a folder of the temporary home is connected
// through the folder chooser (its answer scripted on the driver's input), its documents listed,
// searched and previewed (a Word document made here with python3-docx comes back as Markdown),
// handed to the desktop, a PDF made with python3-reportlab drawn page by page, and a note edited
// in place while the test changes it on disk: the save reports the conflict, keeps the outside
// line, and a save from the disk's text then lands; last the vault card's status and dry run.
// Started by run.sh with this file's name; the driver finds the document reader through
// VELMORIA_DOC_READER.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { appendFileSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startSignedInApp, stepper } from "./harness.mjs";

const artefacts = process.env.VELMORIA_E2E_ARTEFACTS;
const shots = join(artefacts ?? ".", "screenshots");
const notes = join(homedir(), "Notes");
const NOTE = "# Plan\n\nfirst line\n";
const OUTSIDE = "a line written outside the app\n";

/** The folder the member connects: two notes, a text file and a Word document. */
function makeFolder() {
  mkdirSync(join(notes, "meetings"), { recursive: true });
  writeFileSync(join(notes, "plan.md"), NOTE);
  writeFileSync(join(notes, "planning.txt"), "dates and rooms\n");
  // The list is newest first; one shared time makes the two search hits' order their names'
  // rather than whichever write happened to land a millisecond later.
  const written = new Date(Date.now() - 60_000);
  for (const name of ["plan.md", "planning.txt"]) utimesSync(join(notes, name), written, written);
  writeFileSync(join(notes, "meetings", "monday.md"), "# Monday\n");
  // Debian's python3-docx, never a downloaded file.
  const made = spawnSync(
    "/usr/bin/python3",
    [
      "-c",
      [
        "import sys, docx",
        "d = docx.Document()",
        "d.add_heading('Quarterly report', level=1)",
        "p = d.add_paragraph('Sales grew in ')",
        "p.add_run('every').bold = True",
        "p.add_run(' region.')",
        "t = d.add_table(rows=2, cols=2)",
        "t.cell(0, 0).text = 'Region'",
        "t.cell(0, 1).text = 'Growth'",
        "t.cell(1, 0).text = 'North'",
        "t.cell(1, 1).text = '12%'",
        "d.save(sys.argv[1])",
      ].join("\n"),
      join(notes, "report.docx"),
    ],
    { encoding: "utf8" },
  );
  assert.equal(made.status, 0, made.stderr);
  const pdf = spawnSync(
    "/usr/bin/python3",
    [
      "-c",
      [
        "import sys",
        "from reportlab.pdfgen import canvas",
        "c = canvas.Canvas(sys.argv[1])",
        "c.setFont('Helvetica-Bold', 36)",
        "c.drawString(72, 700, 'Budget summary')",
        "c.rect(72, 500, 300, 120, fill=1)",
        "c.showPage()",
        "c.drawString(72, 700, 'Second page')",
        "c.save()",
      ].join("\n"),
      join(notes, "budget.pdf"),
    ],
    { encoding: "utf8" },
  );
  assert.equal(pdf.status, 0, pdf.stderr);
}

test("Docs connects a folder, browses, searches, previews a Word document and keeps an outside change to a note", async (t) => {
  assert.ok(artefacts, "run through run.sh, which sets VELMORIA_E2E_ARTEFACTS");
  mkdirSync(shots, { recursive: true });
  makeFolder();
  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const step = stepper(t, page, shots);
  const folders = page.locator(".docs-folders-card");
  const list = page.locator(".docs-catalog");
  const preview = page.locator(".docs-preview");
  const choose = async (name) => {
    await list.getByRole("button", { name: new RegExp(`^${name.replace(".", "\\.")}`) }).click();
    await preview.getByRole("heading", { name, level: 2 }).waitFor();
  };

  await step("a closed chooser connects nothing", async () => {
    await page.goto(`${origin}/docs/`);
    await folders.getByText("Connect a folder to let this workspace read its documents.").waitFor();
    driver.send({ folder_choice: null });
    await folders.getByRole("button", { name: "Connect a folder" }).click();
    await folders.getByText("No folder was chosen.").waitFor();
  });

  await step("connects the folder the chooser answers, listing its documents", async () => {
    driver.send({ folder_choice: notes });
    await folders.getByRole("button", { name: "Connect a folder" }).click();
    await folders.getByText("Connected “Notes”.").waitFor();
    const row = folders.locator(".docs-folder", { hasText: "Notes" });
    await row.getByText("~/Notes").waitFor();
    assert.deepEqual(await row.locator(".badge").allInnerTexts(), ["On this device", "Active"]);
    await list.getByText("5 of 5").waitFor();
    const names = await list.locator(".docs-entry strong").allInnerTexts();
    assert.deepEqual([...names].sort(), ["budget.pdf", "monday.md", "plan.md", "planning.txt", "report.docx"]);
    await list.locator(".docs-entry", { hasText: "monday.md" }).getByText(/^Notes\/meetings · Markdown/).waitFor();
  });

  await step("searches by name, showing how many of how many", async () => {
    await list.getByRole("searchbox", { name: "Search documents" }).fill("plan");
    await list.getByRole("button", { name: "Search" }).click();
    await list.getByText("2 of 2").waitFor();
    assert.deepEqual(await list.locator(".docs-entry strong").allInnerTexts(), ["plan.md", "planning.txt"]);
    await list.getByRole("searchbox", { name: "Search documents" }).fill("nothing-like-this");
    await list.getByRole("button", { name: "Search" }).click();
    await list.getByText("No document matches.").waitFor();
    await list.getByRole("button", { name: "Show all" }).click();
    await list.getByText("5 of 5").waitFor();
  });

  await step("previews the Word document as formatted Markdown", async () => {
    await choose("report.docx");
    const body = preview.locator('[data-preview="markdown"]');
    await body.getByRole("heading", { name: "Quarterly report", level: 1 }).waitFor();
    assert.equal(await body.locator("strong").first().innerText(), "every");
    assert.deepEqual(await body.locator("td").allInnerTexts(), ["North", "12%"]);
    assert.equal(await preview.getByRole("button", { name: "Edit" }).count(), 0, "only notes are edited");
  });

  await step("hands the document to the desktop: open it, and show it in its folder", async () => {
    const from = driver.lines.length;
    await preview.getByRole("button", { name: "Open" }).click();
    const opened = await driver.waitForJson("the document opened", (m) => typeof m?.open_path === "string", { from });
    assert.equal(opened.open_path, join(notes, "report.docx"));
    await preview.getByRole("button", { name: "Show in folder" }).click();
    const shown = await driver.waitForJson("it shown in its folder", (m) => typeof m?.reveal_item === "string", { from });
    assert.equal(shown.reveal_item, join(notes, "report.docx"));
  });

  await step("draws the PDF's pages in the page, its reader running without eval", async () => {
    await choose("budget.pdf");
    const pages = preview.getByRole("img", { name: /^Page \d$/ });
    await preview.getByRole("img", { name: "Page 2" }).waitFor();
    assert.equal(await pages.count(), 2);
    // Something was drawn: the filled box leaves dark pixels on the first page.
    const dark = await preview.getByRole("img", { name: "Page 1" }).evaluate((canvas) => {
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] < 64) n += 1;
      return n;
    });
    assert.ok(dark > 1000, `only ${dark} dark pixels on the first page`);
    assert.equal(await preview.getByRole("alert").count(), 0);
  });

  await step("a save after an outside change shows the conflict and keeps the outside line", async () => {
    await choose("plan.md");
    await preview.getByRole("heading", { name: "Plan", level: 1 }).waitFor();
    await preview.getByRole("button", { name: "Edit" }).click();
    const field = preview.getByRole("textbox", { name: "Text of plan.md" });
    assert.equal(await field.inputValue(), NOTE);
    await field.fill(`${NOTE}my line\n`);
    appendFileSync(join(notes, "plan.md"), OUTSIDE);
    await preview.getByRole("button", { name: "Save", exact: true }).click();
    await preview.getByText("This note changed on disk after you opened it, so nothing was saved.", { exact: false }).waitFor();
    await preview.getByRole("region", { name: "On disk now" }).getByText(OUTSIDE.trim(), { exact: false }).waitFor();
    assert.equal(await preview.getByRole("region", { name: "Your edit" }).getByRole("textbox").inputValue(), `${NOTE}my line\n`);
    assert.equal(readFileSync(join(notes, "plan.md"), "utf8"), NOTE + OUTSIDE, "nothing was written over the outside change");
  });

  await step("a save from the disk's text lands with both lines", async () => {
    await preview.getByRole("button", { name: "Use the disk's text" }).click();
    const field = preview.getByRole("textbox", { name: "Text of plan.md" });
    assert.equal(await field.inputValue(), NOTE + OUTSIDE);
    await field.fill(`${NOTE}${OUTSIDE}my line\n`);
    await preview.getByRole("button", { name: "Save", exact: true }).click();
    await preview.getByText("Saved.").waitFor();
    assert.equal(readFileSync(join(notes, "plan.md"), "utf8"), `${NOTE}${OUTSIDE}my line\n`);
  });

  await step("pauses and resumes the folder", async () => {
    const row = folders.locator(".docs-folder", { hasText: "Notes" });
    await row.getByRole("button", { name: "Pause" }).click();
    await folders.getByText("Every connected folder is paused, so no document is listed.").waitFor();
    await row.locator(".badge", { hasText: "Paused" }).waitFor();
    await row.getByRole("button", { name: "Resume" }).click();
    await row.locator(".badge", { hasText: "Active" }).waitFor();
    await list.getByText("5 of 5").waitFor();
  });

  await step("a dry run on the folder as a vault says what would move and moves nothing", async () => {
    // A repository of its own: the temporary home lies inside this checkout, whose worktrees
    // would otherwise count as the vault's and refuse the run.
    const init = spawnSync("git", ["init", "-q", notes], { encoding: "utf8" });
    assert.equal(init.status, 0, init.stderr);
    await page.locator(".docs-advanced > summary", { hasText: "Advanced" }).click();
    const card = page.locator(".docs-vault");
    await card.getByRole("button", { name: "Use “Notes”" }).click();
    assert.equal(await card.getByRole("textbox", { name: "Vault folder" }).inputValue(), notes);
    await card.getByRole("button", { name: "Check status" }).click();
    await card.getByText("This vault is not in a cloud-synced folder.").waitFor();
    await card.getByText("Its git folder lives inside the vault.").waitFor();
    await card.getByRole("button", { name: "Dry run" }).click();
    await card.getByText("A dry run: 1 item would move.").waitFor();
    await card.locator(".docs-vault-moves").getByText(/Git folder · moved out, a pointer file stays →/).waitFor();
    assert.ok(statSync(join(notes, ".git")).isDirectory(), "a dry run leaves the git folder in place");
    assert.deepEqual(pageErrors, [], "no uncaught error in the page");
  });
});
