import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { RunStepsView } from "./RunSteps";
import type { AgentStep } from "./steps";

// A run whose look in memory could not be made says so outside the folded steps, in the page's
// language, and the fold does not say it again.

const unreachable = {
  type: "grounding",
  status: "skipped",
  sources: [],
  personal_layer: "unknown",
  telemetry: { source_count: 0, latency_ms: 3, deadline_ms: 55000, deadline_hit: false, tenant_scope: "company", skip_reason: "provider_error", http_status: null },
} as AgentStep;
const steps: AgentStep[] = [unreachable, { type: "tool_call", tool: "list_dir", input: { path: "." }, decision: "allow" }, { type: "tool_result", tool: "list_dir", ok: true, observation: "a.md" }];

describe("the steps of a run whose memory was out of reach", () => {
  it.each([
    ["en", "Did not look in memory: memory could not be reached. Try again in a moment."],
    ["es", "No buscó en la memoria: no se pudo llegar a la memoria. Inténtalo de nuevo en un momento."],
  ] as const)("%s: says it once, beside the fold", (language, sentence) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const { container } = render(
      <LocaleProvider>
        <RunStepsView run={{ steps, cards: [], settled: [] }} />
      </LocaleProvider>,
    );
    const note = screen.getByRole("note");
    expect(note.textContent).toBe(sentence);
    expect(note.closest("details")).toBeNull();
    expect(container.textContent?.split(sentence).length).toBe(2);
  });
});
