// A desk whose model is the member's own program, run once the workspace's service has gone away:
// Claude Code, in English then in Spanish. The look in memory is skipped and said beside the answer
// (not behind the folded steps), the program's answer ends the run, and the page never shows a
// library's words. The company's subscription, which must read the workspace, is not offered a way
// round it: that run stops with its sentence. Started by run.sh with this file's name and
// VELMORIA_STANDIN_CLI (the demo scenario's programs).
import assert from "node:assert/strict";
import { test } from "node:test";
import { grantedProject, signedInDesk, viewDevelopmentWorkspace } from "./desk-setup.mjs";
import { nextAnswer } from "./harness.mjs";

const RAW = /Failed to connect|Couldn't connect|127\.0\.0\.1|curl|runtime (call failed|HTTP error|unreachable|error)/;
const WORDS = {
  en: {
    task: "Task", folder: "Folder the agent works in", typePath: "Type a path instead", start: "Start the run", engine: "Run with",
    writing: "Writing files", commands: "Running commands", turn: "Turn", answer: "Answer",
    missed: "Did not look in memory: memory could not be reached. Try again in a moment.",
  },
  es: {
    task: "Tarea", folder: "Carpeta en la que trabaja el agente", typePath: "Escribir una ruta", start: "Iniciar la ejecución", engine: "Ejecutar con",
    writing: "Escribir archivos", commands: "Ejecutar órdenes", turn: "Turno", answer: "Respuesta",
    missed: "No buscó en la memoria: no se pudo llegar a la memoria. Inténtalo de nuevo en un momento.",
  },
};
const RUNS = [
  { language: "en", engine: "claude_code", answer: "This answer was written by the claude stand-in." },
  { language: "es", engine: "claude_code", answer: "This answer was written by the claude stand-in." },
];

test("a member's own program runs a desk with the workspace's service gone, memory skipped with a note", async (t) => {
  assert.ok(process.env.VELMORIA_STANDIN_CLI, "the run needs the stand-in programs (VELMORIA_STANDIN_CLI)");
  const { page, origin, pageErrors, bridge, stopRuntime, step } = await signedInDesk(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  const root = grantedProject(t, "velmoria-member-offline-", { "README.md": "A small project.\n" });

  await step("the member's own programs are turned on and the service stops", async () => {
    assert.equal(await bridge("claude_code_engine_set", { enabled: true }), null);
    await viewDevelopmentWorkspace(page, origin, "/agents/research");
    await page.getByRole("button", { name: "Start the run" }).waitFor();
    await stopRuntime();
  });

  let n = 0;
  for (const { language, engine, answer } of RUNS) {
    const w = WORDS[language];
    await step(`${language}: ${engine} answers, memory skipped and said beside the answer`, async () => {
      await page.evaluate((l) => localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(l)), language);
      await page.goto(`${origin}/agents/research`);
      await page.getByLabel(w.engine).selectOption(engine);
      await page.getByRole("textbox", { name: w.task }).fill(language === "en" ? "What does this project hold?" : "¿Qué contiene este proyecto?");
      if ((await page.getByLabel(w.folder).count()) === 0) await page.getByRole("button", { name: w.typePath }).click();
      await page.getByLabel(w.folder).fill(root);
      await page.getByLabel(w.writing).selectOption("ask");
      await page.getByLabel(w.commands).selectOption("off");
      const ended = nextAnswer(page, origin, "agent_run", { timeout: 120_000 });
      ended.catch(() => {}); // awaited below; a failed step must not leave it unhandled
      await page.getByRole("button", { name: w.start }).click();
      const result = await ended;
      assert.equal(result?.stop_reason, "completed", `${JSON.stringify(result)}: ${await page.getByRole("article").last().innerText()}`);
      assert.equal(result.final_answer, answer);
      n += 1;
      const turn = page.getByRole("article", { name: `${w.turn} 1` });
      await turn.getByLabel(w.answer).getByText(answer).waitFor();
      const note = turn.getByRole("note");
      await note.getByText(w.missed).waitFor();
      assert.equal(await note.locator("xpath=ancestor::details").count(), 0, "the note is not folded away");
      const shown = await turn.innerText();
      assert.equal(shown.split(w.missed).length - 1, 1, `said once:\n${shown}`);
      assert.doesNotMatch(shown, RAW, "no library words");
    });
  }

  await step("the company's subscription still needs the workspace: that run stops with its sentence", async () => {
    const reply = await bridge("agent_run", {
      req: {
        run_id: "company-offline",
        task: "What does this project hold?",
        workspace_root: root,
        policy: { write: "ask", exec: "off" },
        engine: "claude_code",
        provider_override: "claude-max",
        company_subscription: true,
        recall_tenant_id: "velmoria-dev",
      },
    });
    assert.equal(reply.stop_reason, "source_error", JSON.stringify(reply));
    assert.equal(reply.final_answer, null);
    assert.match(reply.stop_detail, /could not safely read your workspace memory/);
  });

  assert.equal(n, RUNS.length);
  assert.deepEqual(pageErrors, []);
});
