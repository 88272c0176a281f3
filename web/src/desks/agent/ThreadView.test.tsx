import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import type { AgentStep } from "./steps";
import type { ThreadTurn } from "./thread-turns";
import { ThreadView } from "./ThreadView";

const turn = (over: Partial<ThreadTurn>): ThreadTurn => ({
  runId: "r1",
  task: "What is open?",
  at: "2027-01-02T10:00:00Z",
  steps: [],
  stepsDropped: 0,
  answer: null,
  ended: "failed",
  detail: "This workspace has no AI account or API key it can use yet, so nothing ran.",
  ...over,
});
const found: AgentStep = { type: "tool_result", tool: "read_file", ok: true, observation: "notes" };

function shown(turns: ThreadTurn[], current: AgentStep[] = []) {
  render(
    <LocaleProvider>
      <ThreadView turns={turns} currentSteps={current} />
    </LocaleProvider>,
  );
  return document.querySelector(".thread-view > p.muted:last-child")?.textContent;
}

describe("what the thread says the next task starts from", () => {
  it.each([
    ["en", "Nothing has run in this thread yet", "Your next task continues this thread"],
    ["es", "En este hilo todavía no se ha ejecutado nada", "Tu siguiente tarea continúa este hilo"],
  ] as const)("says a run that never started left nothing, and a thread with findings goes on (%s)", (lang, fresh, goesOn) => {
    writeStored(StorageKeys.localePreference, lang);
    expect(shown([turn({})])).toMatch(new RegExp(`^${fresh}`));
    document.body.innerHTML = "";
    expect(shown([turn({}), turn({ runId: "r2", ended: "model_error" })])).toMatch(new RegExp(`^${fresh}`));
    document.body.innerHTML = "";
    expect(shown([turn({ steps: [found], ended: "max_steps", detail: null })])).toMatch(new RegExp(`^${goesOn}`));
    document.body.innerHTML = "";
    expect(shown([turn({ answer: "Two decisions.", ended: "completed", detail: null })])).toMatch(new RegExp(`^${goesOn}`));
    document.body.innerHTML = "";
    // The turn on show found something already, before it is kept.
    expect(shown([turn({})], [found])).toMatch(new RegExp(`^${goesOn}`));
    expect(screen.queryAllByRole("region").length).toBeGreaterThan(0);
  });
});
