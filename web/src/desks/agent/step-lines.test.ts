import { describe, expect, it } from "vitest";
import type { Language } from "../../i18n/locale";
import { loadBackendSentences } from "../../lib/backend-sentence";
import { stepLine } from "./step-lines";
import { stepTexts } from "./step-texts";
import { readStep } from "./steps";
import { callWords } from "./tool-words";

const line = (wire: unknown, lang: Language) => stepLine(readStep(wire)!, stepTexts[lang], lang);

const grounding = (over: Record<string, unknown>, telemetry: Record<string, unknown> = {}) => ({
  type: "grounding",
  status: "skipped",
  sources: [],
  personal_layer: "not_applicable",
  telemetry: { source_count: 0, latency_ms: 0, deadline_ms: 1500, deadline_hit: false, tenant_scope: "company", skip_reason: null, http_status: null, ...telemetry },
  ...over,
});

// Each step kind as the back end writes it, and the headline a member reads in each language.
const kinds: [string, unknown, string, string, string | undefined][] = [
  ["routed", { type: "routed", model: "sonnet", provider: "claude-max" }, "Working with sonnet on your Claude subscription", "Trabaja con sonnet en tu suscripción de Claude", undefined],
  ["routed elsewhere", { type: "routed", model: "m", provider: "some-new-route" }, "Working with m on the route chosen for the task", "Trabaja con m en la ruta elegida para la tarea", undefined],
  ["thinking", { type: "thinking", text: "Look first." }, "Thinking", "Pensando", "Look first."],
  ["tool_call allowed", { type: "tool_call", tool: "read_file", input: { path: "a.md" }, decision: "allow" }, "Reads a.md", "Lee a.md", '"path": "a.md"'],
  ["tool_call refused", { type: "tool_call", tool: "bash", input: { cmd: "rm -rf /" }, decision: "deny" }, "Runs the command rm -rf /: not allowed", "Ejecuta la orden rm -rf /: no permitido", undefined],
  ["tool_call asking", { type: "tool_call", tool: "write_file", input: { path: "n.md" }, decision: "needs_consent" }, "Writes n.md: waits for your answer", "Escribe n.md: espera tu respuesta", undefined],
  ["tool_result", { type: "tool_result", tool: "read_file", ok: true, observation: "# Title" }, "Read a file: done", "Leer un archivo: hecho", "# Title"],
  ["tool_result failed", { type: "tool_result", tool: "bash", ok: false, observation: "exit 2" }, "Run a command: it did not work", "Ejecutar una orden: no funcionó", "exit 2"],
  ["final", { type: "final", text: "Done." }, "Answer", "Respuesta", "Done."],
  ["error", { type: "error", message: "`bash` timed out" }, "The run met a problem: Run a command timed out", "La ejecución tuvo un problema: Ejecutar una orden timed out", undefined],
  ["grounded", grounding({ status: "grounded", sources: [{ title: "Launch plan", snippet: "…", provenance: "drive:123" }] }), "Drew on 1 source from memory", "Se apoyó en 1 fuente de la memoria", "Launch plan"],
  ["grounding empty", grounding({ status: "empty" }), "Looked in memory and found nothing that helps", "Buscó en la memoria y no encontró nada útil", undefined],
  ["grounding skipped", grounding({ personal_layer: "locked" }, { skip_reason: "personal_unlock" }), "Did not look in memory: your private workspace is locked. Unlock it to include it.", "No buscó en la memoria: tu espacio privado está bloqueado. Desbloquéalo para incluirlo.", "Unlock it to include it next time."],
  ["grounding skipped bare", grounding({}), "Did not look in memory", "No buscó en la memoria", undefined],
  ["compacted", { type: "compacted", dropped: 4, still_over_budget: false }, "Set aside 4 older notes to keep its context short", "Apartó 4 notas antiguas para mantener breve su contexto", undefined],
  ["compacted over", { type: "compacted", dropped: 4, still_over_budget: true }, "Set aside 4 older notes; its context is still long, so answers may miss earlier details", "Apartó 4 notas antiguas; su contexto sigue siendo largo, así que puede pasar por alto detalles anteriores", undefined],
  ["retrieve_before_ask", { type: "retrieve_before_ask", found: true }, "Looked in memory before asking you, and found material", "Buscó en la memoria antes de preguntarte y encontró material", undefined],
  ["measured", { type: "retrieve_before_ask_measured", telemetry: { outcome: "answered", unread_reason: null, latency_ms: 12 } }, "Memory answered its question", "La memoria respondió a su pregunta", undefined],
  ["measured unread", { type: "retrieve_before_ask_measured", telemetry: { outcome: "unread", unread_reason: "denied", latency_ms: 12 } }, "Memory was not read: this task may not read it", "No se leyó la memoria: esta tarea no puede leerla", undefined],
  ["consent_requested", { type: "consent_requested", request_id: "consent-1", tool: "write_file", input: { path: "notes/hello.md" }, consent_key: "write:notes/hello.md", reason: "", send: false, staged: null }, "Asks you before it may write notes/hello.md", "Te pregunta antes de escribir notes/hello.md", undefined],
  ["subagent", { type: "subagent", call: 1, index: 0, task: "Read the specs", step: { type: "final", text: "42" } }, "Helper 1: Read the specs", "Ayudante 1: Read the specs", undefined],
  ["unknown kind", { type: "handoff", to: "x" }, "A step this version cannot show yet. Updating the app shows it.", "Un paso que esta versión aún no sabe mostrar. Actualizar la app lo muestra.", undefined],
];

describe("step lines", () => {
  it.each(kinds)("%s reads as a sentence in both languages", (_name, wire, en, es, body) => {
    expect(line(wire, "en").headline).toBe(en);
    expect(line(wire, "es").headline).toBe(es);
    if (body !== undefined) expect(line(wire, "en").body).toContain(body);
  });

  it("never shows a company-only run's personal layer, nor a source's provenance", () => {
    for (const lang of ["en", "es"] as const) {
      const read = line(grounding({ status: "grounded", sources: [{ title: "Plan", snippet: "", provenance: "drive:123" }] }), lang);
      expect(read.body).toBe("Plan");
      expect(line(grounding({}), lang).body).toBeUndefined();
    }
    expect(line(grounding({ personal_layer: "included" }), "en").body).toBe("Your private memory was included.");
  });

  it("reads a sub-agent's own step, nested as deep as it goes", () => {
    const inner = { type: "subagent", call: 2, index: 1, task: "inner", step: { type: "final", text: "42" } };
    const read = line({ type: "subagent", call: 2, index: 3, task: "outer", step: inner }, "en");
    expect(read.nested?.headline).toBe("Helper 2: inner");
    expect(read.nested?.nested).toEqual({ headline: "Answer", body: "42", tone: "ok" });
    // A nested step that cannot be read shows as a problem, never as nothing.
    expect(line({ type: "subagent", call: 1, index: 0, task: "x", step: null }, "en").nested?.headline).toBe("The run met a problem: ");
  });
});

// Each refusal the back end writes, as the wire carries it, and the sentence with its way forward.
const refusals: [string, string, string, string, string][] = [
  ["write off", "write_file", "`write_file` is disabled by this run's write policy.", "Writing files is set to Never for this task.", "Escribir archivos está en Nunca para esta tarea."],
  ["exec off", "bash", "`bash` is disabled by this run's exec policy.", "Running commands is set to Never for this task.", "Ejecutar órdenes está en Nunca para esta tarea."],
  ["policy", "spawn_agents", "`spawn_agents` is disabled by this run's policy.", "This task does not allow that.", "Esta tarea no lo permite."],
  ["metadata", "bash", "hard-block[cloud_metadata]: input references the instance-metadata endpoint `169.254.169.254`. Instance metadata is never a legitimate agent target (SSRF / cloud-credential theft); refused regardless of the run's grant.", "where cloud servers keep their credentials", "donde los servidores en la nube guardan sus credenciales"],
  ["money", "bash", "hard-block[financial_exec]: input references a money-movement endpoint (`/v1/payouts`). Financial execution is refused regardless of the run's grant; a human must perform it.", "Make that payment or transfer yourself.", "Haz tú ese pago o transferencia."],
  ["no answer", "write_file", "refused: no answer was given for `write_file`.", "Nobody answered its question in time.", "Nadie respondió a su pregunta a tiempo."],
  ["declined", "write_file", "refused: the user declined `write_file`.", "You said no.", "Dijiste que no."],
  ["cancelled", "write_file", "refused: the run was cancelled before `write_file` could run.", "You stopped the run first.", "Detuviste la ejecución antes."],
  ["send once", "mcp__mail__send_email", 'refused: `mcp__mail__send_email` sends a message, and each message is approved on its own, so "allow for this run" does not apply.', "Choose “Allow once” on its question to send it.", "Elige «Permitir una vez» en su pregunta para enviarlo."],
  ["staged changed", "mcp__mail__send_email", "refused: the user chose Send, but the staged message `mcp__mail__send_email` would send changed or its hold ended while the card was open, so it was not sent.", "so nothing was sent", "así que no se envió nada"],
  ["not audited", "write_file", "`write_file`'s audit row could not be recorded before it ran (disk full), so it was not run. A privileged action is never executed without a durable audit record.", "Check that this computer has free disk space", "Comprueba que este equipo tiene espacio libre"],
  ["another sentence", "grep", "`grep` was not wanted here.", "Why: Search in files was not wanted here.", "Motivo: Buscar en archivos was not wanted here."],
];

describe("refusal lines", () => {
  it.each(refusals)("%s says what happened and what to do, in both languages", (_name, tool, reason, en, es) => {
    const wire = { type: "blocked", tool, reason };
    for (const [lang, words] of [["en", en], ["es", es]] as const) {
      const read = line(wire, lang);
      expect(read.tone).toBe("bad");
      expect(read.headline).toBe(`${lang === "en" ? "Did not" : "No llegó a"} ${callWords(tool, null, lang).to}`.replace(/^d/, "D"));
      expect(read.body).toContain(words);
      // No tool's own name, backquote or code prefix reaches the member.
      expect(`${read.headline} ${read.body}`).not.toMatch(/`|hard-block|refused:|_file|mcp__/);
    }
  });
});

describe("error lines", () => {
  it("read the back end's stop sentence in the page's language", async () => {
    await loadBackendSentences();
    const message =
      "The model answered twice in a form the agent could not act on, so the run stopped there and nothing more ran. Try again, or choose another model for this desk.";
    expect(line({ type: "error", message }, "en").headline).toBe(`The run met a problem: ${message}`);
    expect(line({ type: "error", message }, "es").headline).toBe(
      "La ejecución tuvo un problema: El modelo respondió dos veces de una forma con la que el agente no podía actuar, así que la ejecución se detuvo ahí y no se hizo nada más. Vuelve a intentarlo o elige otro modelo para esta mesa.",
    );
    // A message the table lacks stays as the back end wrote it.
    expect(line({ type: "error", message: "`bash` timed out" }, "es").headline).toBe("La ejecución tuvo un problema: Ejecutar una orden timed out");
  });
});
