import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { STORAGE_PREFIX, StorageKeys } from "../../lib/storage";
import { elapsedWords, RunWaiting, runWait } from "./RunWaiting";
import type { AgentStep } from "./steps";

const grounding: AgentStep = {
  type: "grounding",
  status: "empty",
  sources: [],
  personal_layer: "not_applicable",
  telemetry: { source_count: 0, latency_ms: 1, deadline_ms: 1, deadline_hit: false, tenant_scope: "company", skip_reason: null, http_status: null },
};
const call = (tool: string, decision: "allow" | "deny" | "needs_consent", input: unknown = { path: "README.md" }): AgentStep => ({
  type: "tool_call",
  tool,
  input,
  decision,
});
const consent: AgentStep = {
  type: "consent_requested",
  request_id: "r1",
  tool: "bash",
  input: { command: "wc -l README.md" },
  consent_key: "k",
  reason: "",
  send: false,
  staged: null,
};

describe("what a running run waits on", () => {
  it.each<[string, AgentStep[], number, ReturnType<typeof runWait>]>([
    ["nothing streamed yet: memory comes first", [], 0, { kind: "memory" }],
    ["memory read: the model's turn", [grounding], 0, { kind: "model" }],
    ["a tool answered: the model's turn", [call("read_file", "allow"), { type: "tool_result", tool: "read_file", ok: true, observation: "x" }], 0, { kind: "model" }],
    ["an allowed call without its result: the tool", [grounding, call("read_file", "allow")], 0, { kind: "tool", does: "Reads README.md" }],
    ["a recall in flight: memory", [grounding, call("recall", "allow", { query: "q" })], 0, { kind: "memory" }],
    ["a denied call: the model again", [call("bash", "deny")], 0, { kind: "model" }],
    ["an open question: the member", [call("bash", "needs_consent"), consent], 1, { kind: "answer" }],
    ["an answered question: its tool", [call("bash", "needs_consent"), consent], 0, { kind: "tool", does: "Runs the command wc -l README.md" }],
  ])("%s", (_name, steps, open, expected) => {
    expect(runWait(steps, open, "en")).toEqual(expected);
  });

  it.each([
    [0, "0 s"],
    [59, "59 s"],
    [60, "1 min"],
    [85, "1 min 25 s"],
  ])("%i seconds read as %s", (seconds, words) => {
    expect(elapsedWords(seconds)).toBe(words);
  });
});

describe("the line under a running turn", () => {
  afterEach(() => {
    vi.useRealTimers();
    window.localStorage.clear();
  });

  function show(steps: AgentStep[], language: "en" | "es") {
    window.localStorage.setItem(STORAGE_PREFIX + StorageKeys.localePreference, JSON.stringify(language));
    return render(
      <LocaleProvider>
        <RunWaiting steps={steps} openCards={0} />
      </LocaleProvider>,
    );
  }

  it.each([
    ["en", "Looking in memory · 3 s", "Waiting for the model · 2 s"],
    ["es", "Buscando en la memoria · 3 s", "Esperando al modelo · 2 s"],
  ] as const)("in %s counts each second and starts over at the next step", (language, first, second) => {
    vi.useFakeTimers();
    const view = show([], language);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByText(first)).toBeTruthy();
    view.rerender(
      <LocaleProvider>
        <RunWaiting steps={[grounding]} openCards={0} />
      </LocaleProvider>,
    );
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByText(second)).toBeTruthy();
  });
});
