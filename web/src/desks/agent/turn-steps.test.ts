import { describe, expect, it } from "vitest";
import type { AgentStep } from "./steps";
import { stepTexts } from "./step-texts";
import { FOLD_NAMED, foldLine, turnSteps } from "./turn-steps";

const call = (tool: string, input: unknown, decision: "allow" | "deny" | "needs_consent" = "allow"): AgentStep => ({ type: "tool_call", tool, input, decision });
const done = (tool: string, ok = true): AgentStep => ({ type: "tool_result", tool, ok, observation: "…" });
const emptyMemory: AgentStep = {
  type: "grounding",
  status: "empty",
  sources: [],
  personal_layer: "unknown",
  telemetry: {} as Extract<AgentStep, { type: "grounding" }>["telemetry"],
};
const line = (steps: AgentStep[], lang: "en" | "es") => foldLine(turnSteps(steps).entries, stepTexts[lang], lang);

describe("the folded line of a turn", () => {
  const readAndCount = [call("read_file", { path: "README.md" }), done("read_file"), call("bash", { cmd: "wc -l README.md" }), done("bash")];
  it.each([
    ["calls in order, the first capitalised", readAndCount, "Read README.md, ran the command wc -l README.md", "Leyó README.md, ejecutó la orden wc -l README.md"],
    // Thoughts, memory notes and the answer are no call and are not counted or named.
    ["only the calls", [{ type: "thinking", text: "hm" }, emptyMemory, ...readAndCount, { type: "final", text: "2 lines" }], "Read README.md, ran the command wc -l README.md", "Leyó README.md, ejecutó la orden wc -l README.md"],
    ["a call made twice once", [call("read_file", { path: "a.md" }), done("read_file"), call("read_file", { path: "a.md" }), done("read_file")], "Read a.md", "Leyó a.md"],
    ["a refused and a failed call as such", [call("write_file", { path: "a.md" }), { type: "blocked", tool: "write_file", reason: "refused: the user declined `write_file`." }, call("read_file", { path: "b.md" }), done("read_file", false)], "Did not write a.md, could not read b.md", "No llegó a escribir a.md, no pudo leer b.md"],
    ["a call still waiting on the member", [call("write_file", { path: "a.md" }, "needs_consent")], "Writes a.md: waits for your answer", "Escribe a.md: espera tu respuesta"],
    ["no call at all", [{ type: "thinking", text: "easy" }, { type: "final", text: "Yes." }], "Used no tool", "No usó ninguna herramienta"],
  ])("names %s", (_what, steps, en, es) => {
    expect(line(steps as AgentStep[], "en")).toBe(en);
    expect(line(steps as AgentStep[], "es")).toBe(es);
  });

  it(`names the first ${FOLD_NAMED} different calls and counts the rest`, () => {
    const steps = ["a", "b", "c", "d", "e"].flatMap((f) => [call("read_file", { path: `${f}.md` }), done("read_file")]);
    expect(line(steps, "en")).toBe("Read a.md, read b.md, read c.md and 2 more");
    expect(line(steps, "es")).toBe("Leyó a.md, leyó b.md, leyó c.md y 2 más");
  });

  it("leaves a look in memory that found nothing to the first turn, and keeps one that found or skipped", () => {
    const skipped: AgentStep = { ...emptyMemory, status: "skipped" } as AgentStep;
    expect(turnSteps([emptyMemory, skipped]).entries).toHaveLength(2);
    expect(turnSteps([emptyMemory, skipped], null, { quietMemory: true }).entries).toEqual([{ kind: "step", step: skipped }]);
  });
});

describe("a look in memory that could not be made", () => {
  const skipped = (skip_reason: string): AgentStep =>
    ({ ...emptyMemory, status: "skipped", telemetry: { ...emptyMemory.telemetry, skip_reason } }) as AgentStep;
  it.each([
    ["memory out of reach", "provider_error", true],
    ["memory too slow", "deadline", true],
    // Reasons the member acts on inside the fold, or that say nothing was missed.
    ["a locked private workspace", "personal_unlock", false],
    ["nothing close enough", "below_floor", false],
  ])("%s is said beside the answer: %s", (_what, reason, beside) => {
    const steps = [skipped(reason), call("read_file", { path: "a.md" }), done("read_file")];
    const grouped = turnSteps(steps);
    expect(grouped.memoryMissed).toEqual(beside ? steps[0] : null);
    // Said once: beside the answer, or in the fold.
    expect(grouped.entries.some((e) => e.kind === "step" && e.step === steps[0])).toBe(!beside);
    // A later turn of the thread says it again: each answer goes without the memory.
    expect(turnSteps(steps, null, { quietMemory: true }).memoryMissed).toEqual(beside ? steps[0] : null);
  });
});
