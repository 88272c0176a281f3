// A tool server added and changed without losing one, in English then in Spanish, on the published
// server-everything pinned in tests/mcp_host/peers: after an add the form is empty; adding the same
// name again asks in a dialog naming it (declined, nothing changes; accepted, the second command is
// stored); Edit fills the form with the stored command, arguments and secret names but never a
// value, and a blank value keeps the stored secret (the restarted program's environment holds it);
// a whole command line typed in Command, its path with a space quoted, starts as the program and its
// arguments. Started by run.sh with this file's name.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, symlinkSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { appData, artefacts, childrenRunning, endChildrenAfter, peers, prepareRun, shots } from "./desk-setup.mjs";
import { nextAnswer, startSignedInApp, stepper } from "./harness.mjs";

const PACKAGE = join(peers, "node_modules/@modelcontextprotocol/server-everything");
const NODE = process.execPath;
const registryFile = join(appData, "mcp-servers.json");
// The package seen through a folder whose name holds a space, as a member's own folders may.
const SPACED = join(process.env.HOME ?? ".", "My Servers", "everything");
const EVERYTHING = join(SPACED, "dist/index.js");
const SECRET = "ghost-secret-value-7";

const WORDS = {
  en: {
    form: "Add a tool server", name: "Name", command: "Command", args: "Arguments, one per line",
    env: "Environment, one NAME=value per line (an empty value keeps the stored secret)",
    add: "Add and start", stored: (n) => `${n} is stored.`, changed: (n) => `${n} is changed.`,
    replaceTitle: (n) => `Replace ${n}?`, replace: "Replace", cancel: "Cancel",
    edit: "Edit", editForm: (n) => `Change ${n}`, save: "Save and restart", running: "Running", remove: "Remove",
    secrets: (names) => `Secrets set: ${names}`,
    missing: (p) => `The program ${p} was not found on this computer. Install it, or check the server's command in Connect → Tool servers.`,
    openQuote: "The command has a single quote (') that is not closed. Close it, or put each argument on its own line in Arguments.",
  },
  es: {
    form: "Añadir un servidor de herramientas", name: "Nombre", command: "Orden", args: "Argumentos, uno por línea",
    env: "Entorno, un NOMBRE=valor por línea (un valor vacío conserva el secreto guardado)",
    add: "Añadir y arrancar", stored: (n) => `${n} está guardado.`, changed: (n) => `${n} está cambiado.`,
    replaceTitle: (n) => `¿Sustituir ${n}?`, replace: "Sustituir", cancel: "Cancelar",
    edit: "Editar", editForm: (n) => `Cambiar ${n}`, save: "Guardar y reiniciar", running: "En marcha", remove: "Quitar",
    secrets: (names) => `Secretos guardados: ${names}`,
    missing: (p) => `El programa ${p} no está en este equipo. Instálalo o revisa el comando del servidor en Conectar → Servidores de herramientas.`,
    openQuote: "La orden tiene una comilla simple (') sin cerrar. Ciérrala o pon cada argumento en su propia línea en Argumentos.",
  },
};

/** The stored rows as on disk: name, command, arguments and secret names. */
function stored() {
  if (!existsSync(registryFile)) return [];
  return JSON.parse(readFileSync(registryFile, "utf8")).servers.map((s) => [s.name, s.command, s.args, s.env_keys]);
}

/** The environment of a running program, by its pid. */
function environment(pid) {
  return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
}

test("tool servers: asked before a replace, an empty form after an add, Edit without secret values, a whole command line", async (t) => {
  prepareRun();
  assert.ok(existsSync(join(PACKAGE, "dist/index.js")), `server-everything is installed in ${peers} (scripts/setup)`);
  mkdirSync(dirname(SPACED), { recursive: true });
  if (!existsSync(SPACED)) symlinkSync(PACKAGE, SPACED, "dir");

  const { page, origin, driver, pageErrors } = await startSignedInApp(t, artefacts);
  const driverPid = driver.child.pid;
  endChildrenAfter(t, driverPid, [EVERYTHING]);
  const step = stepper(t, page, shots);
  const section = page.locator("#connect-tool-servers");
  const row = (name) => section.locator("li.tool-server", { has: page.getByText(name, { exact: true }) });

  for (const language of ["en", "es"]) {
    const w = WORDS[language];
    const name = `ghost-${language}`;
    const first = `no-such-program-${language}-one`;
    const second = `no-such-program-${language}-two`;
    const form = section.getByRole("form", { name: w.form });
    const field = (label) => form.getByLabel(label, { exact: true });
    const fieldsOf = async () => Promise.all([w.name, w.command, w.args, w.env].map((label) => field(label).inputValue()));

    await step(`${language}: an add empties the form`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/connect/#connect-tool-servers`);
      await page.reload();
      await field(w.name).fill(name);
      await field(w.command).fill(first);
      await field(w.args).fill("--first\n--verbose");
      await field(w.env).fill(`GHOST_TOKEN=${SECRET}`);
      const added = nextAnswer(page, origin, "mcp_add_server");
      await form.getByRole("button", { name: w.add }).click();
      assert.equal((await added).command, first);
      await form.getByRole("status").getByText(w.stored(name), { exact: true }).waitFor();
      await row(name).getByText(w.missing(first), { exact: true }).waitFor();
      assert.deepEqual(await fieldsOf(), ["", "", "", ""], "the form is ready for another server");
      assert.deepEqual(stored().find((s) => s[0] === name), [name, first, ["--first", "--verbose"], ["GHOST_TOKEN"]]);
    });

    await step(`${language}: the same name again asks first, naming it; declined, nothing changes`, async () => {
      await field(w.name).fill(name);
      await field(w.command).fill(second);
      await form.getByRole("button", { name: w.add }).click();
      const dialog = page.getByRole("alertdialog");
      await dialog.getByText(w.replaceTitle(name), { exact: true }).waitFor();
      await page.screenshot({ path: join(shots, `${language}-replace-asked.png`) });
      await dialog.getByRole("button", { name: w.cancel }).click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(stored().find((s) => s[0] === name), [name, first, ["--first", "--verbose"], ["GHOST_TOKEN"]]);
      assert.equal(await field(w.command).inputValue(), second, "a declined replace keeps what was typed");
    });

    await step(`${language}: accepted, the second command replaces the first in one row`, async () => {
      await form.getByRole("button", { name: w.add }).click();
      const dialog = page.getByRole("alertdialog");
      await dialog.getByText(w.replaceTitle(name), { exact: true }).waitFor();
      const added = nextAnswer(page, origin, "mcp_add_server");
      await dialog.getByRole("button", { name: w.replace }).click();
      assert.equal((await added).command, second);
      await form.getByRole("status").getByText(w.changed(name), { exact: true }).waitFor();
      await row(name).getByText(w.missing(second), { exact: true }).waitFor();
      assert.equal(await row(name).count(), 1);
      // The form sent no secret, so none is kept: the replace says what it replaces.
      assert.deepEqual(stored().find((s) => s[0] === name), [name, second, [], []]);
      assert.deepEqual(await fieldsOf(), ["", "", "", ""]);
    });

    await step(`${language}: Edit fills the form with the stored words and secret names, never a value`, async () => {
      // A secret to keep through the edit.
      await field(w.name).fill(name);
      await field(w.command).fill(second);
      await field(w.env).fill(`GHOST_TOKEN=${SECRET}`);
      await form.getByRole("button", { name: w.add }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: w.replace }).click();
      await row(name).getByText(w.secrets("GHOST_TOKEN"), { exact: true }).waitFor();
      await row(name).getByRole("button", { name: w.edit }).click();
      const editing = section.getByRole("form", { name: w.editForm(name) });
      await editing.waitFor();
      const editField = (label) => editing.getByLabel(label, { exact: true });
      assert.equal(await editField(w.name).inputValue(), name);
      assert.equal(await editField(w.name).getAttribute("readonly"), "");
      assert.equal(await editField(w.command).inputValue(), second);
      assert.equal(await editField(w.env).inputValue(), "GHOST_TOKEN");
      assert.ok(!(await page.content()).includes(SECRET), "no secret value on the page");
      // The row and the filled form at both widths.
      for (const width of [800, 1600]) {
        await page.setViewportSize({ width, height: 1000 });
        await row(name).scrollIntoViewIfNeeded();
        await row(name).screenshot({ path: join(shots, `${language}-row-${width}.png`) });
        await editing.screenshot({ path: join(shots, `${language}-editing-${width}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 800 });
    });

    await step(`${language}: a whole command line with a quoted path, saved with the secret blank, starts and keeps it`, async () => {
      const editing = section.getByRole("form", { name: w.editForm(name) });
      await editing.getByLabel(w.command, { exact: true }).fill(`${NODE} '${EVERYTHING}' stdio`);
      const saved = nextAnswer(page, origin, "mcp_add_server", { timeout: 60_000 });
      await editing.getByRole("button", { name: w.save }).click();
      const entry = await saved;
      assert.equal(entry.error, null);
      assert.equal(entry.connected, true);
      assert.equal(entry.command, NODE);
      assert.deepEqual(entry.args, [EVERYTHING, "stdio"]);
      await row(name).getByText(w.running, { exact: true }).waitFor();
      await row(name).getByText(`${NODE} ${EVERYTHING} stdio`, { exact: true }).waitFor();
      await row(name).getByText(w.secrets("GHOST_TOKEN"), { exact: true }).waitFor();
      await section.getByRole("form", { name: w.form }).getByRole("status").getByText(w.changed(name), { exact: true }).waitFor();
      assert.deepEqual(stored().find((s) => s[0] === name), [name, NODE, [EVERYTHING, "stdio"], ["GHOST_TOKEN"]]);
      const pids = childrenRunning(driverPid, EVERYTHING);
      assert.equal(pids.length, 1, `one server-everything runs: ${pids}`);
      assert.ok(environment(pids[0]).includes(`GHOST_TOKEN=${SECRET}`), "the blank value kept the stored secret");
      assert.ok(!readFileSync(registryFile, "utf8").includes(SECRET), "no value on disk");
    });

    await step(`${language}: an open quote in Command is refused in a sentence and nothing is stored`, async () => {
      await field(w.name).fill(`${name}-quote`);
      await field(w.command).fill(`${NODE} '${EVERYTHING}`);
      await form.getByRole("button", { name: w.add }).click();
      await form.getByText(w.openQuote, { exact: true }).waitFor();
      assert.equal(stored().find((s) => s[0] === `${name}-quote`), undefined);
    });

    await step(`${language}: removed`, async () => {
      await row(name).getByRole("button", { name: w.remove }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: w.remove }).click();
      await row(name).waitFor({ state: "detached" });
      assert.equal(stored().find((s) => s[0] === name), undefined);
      assert.deepEqual(childrenRunning(driverPid, EVERYTHING), []);
    });
  }

  await step("the page threw nothing", async () => {
    await page.evaluate(() => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify("en")));
    assert.deepEqual(pageErrors, []);
  });
});
