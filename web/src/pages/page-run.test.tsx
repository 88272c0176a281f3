import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AgentStep, StepsState } from "../desks/agent/steps";
import { LocaleProvider } from "../i18n/locale";
import { StorageKeys, writeStored } from "../lib/storage";
import { PageRunSteps } from "./page-run";

function show(steps: AgentStep[], language: "en" | "es" = "en") {
  writeStored(StorageKeys.localePreference, language);
  const state: StepsState = { r1: { steps, cards: [], settled: [] } };
  render(
    <LocaleProvider>
      <PageRunSteps runId="r1" steps={state} label="Steps" onAnswer={() => {}} />
    </LocaleProvider>,
  );
  return [...screen.getByRole("list", { name: "Steps" }).querySelectorAll("li")].map((li) => li.textContent);
}

const routed: AgentStep = { type: "routed", model: "m-1", provider: "anthropic" } as AgentStep;

describe("a page run's steps", () => {
  it.each([
    ["en", "Answer", "Built the sync."],
    ["es", "Respuesta", "Built the sync."],
  ] as const)("list the answer with its words in %s", (language, headline, text) => {
    const rows = show([routed, { type: "final", text }], language);
    expect(rows.at(-1)).toBe(`${headline}${text}`);
    writeStored(StorageKeys.localePreference, "en");
  });

  it.each([
    ["an empty answer", ""],
    ["an answer of blanks", "  \n "],
  ])("never end on %s with nothing under it", (_, text) => {
    const rows = show([routed, { type: "final", text }]);
    expect(rows).toHaveLength(1);
    expect(rows.join(" ")).not.toMatch(/Answer/);
  });
});
