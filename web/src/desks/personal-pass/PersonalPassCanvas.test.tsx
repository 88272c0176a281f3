import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { PersonalPassCanvas } from "./PersonalPassCanvas";

async function run(kind: string, handlers: Record<string, Handler>, brief = "") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <PersonalPassCanvas scopeId="me" kind={kind} />
    </LocaleProvider>,
  );
  if (brief) fireEvent.change(screen.getByLabelText("What to focus on (optional)"), { target: { value: brief } });
  fireEvent.click(screen.getByText("Read my journal"));
  await act(() => flush(20));
  return bridge;
}

const pass = (over: Record<string, unknown>) => ({
  ok: true,
  kind: "rise",
  text: "You rose after the walk [abcd1234] and again [ffff0000]; see [notacite].",
  voice_warnings: [],
  citations: [
    { ref: "abcd1234", floor: "Peace", ts: "2026-03-04T12:00:00Z" },
    { ref: "ffff0000", floor: "Joy", ts: null },
  ],
  degraded: false,
  reason: null,
  ...over,
});

describe("Personal pass canvas", () => {
  it.each(["rise", "insights", "plan", "coaching"])("runs the %s pass with no brief as null", async (kind) => {
    const bridge = await run(kind, { personal_pass_run: () => pass({ kind }) });
    expect(bridge.callsOf("personal_pass_run")).toEqual([{ scopeId: "me", kind, brief: null }]);
  });

  it("sends the brief as typed", async () => {
    const bridge = await run("rise", { personal_pass_run: () => pass({}) }, " mornings ");
    expect(bridge.callsOf("personal_pass_run")).toEqual([{ scopeId: "me", kind: "rise", brief: " mornings " }]);
  });

  it("links each cited marker to its chip and leaves other brackets as text", async () => {
    await run("rise", { personal_pass_run: () => pass({}) });
    const markers = [...document.querySelectorAll("a.cite-marker")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(markers).toEqual([
      ["[abcd1234]", "#cite-abcd1234"],
      ["[ffff0000]", "#cite-ffff0000"],
    ]);
    expect(screen.getByTestId("pass-text").textContent).toBe(pass({}).text);
    const chips = screen.getAllByTestId("pass-citation");
    expect(chips.map((c) => [c.id, c.textContent])).toEqual([
      ["cite-abcd1234", "Peace · 2026-03-04T12:00:00Z"],
      ["cite-ffff0000", "Joy"],
    ]);
    expect(screen.queryByTestId("pass-voice-warnings")).toBeNull();
    expect(screen.queryByText(/partial/)).toBeNull();
  });

  it("surfaces voice warnings and the degraded note with the text unchanged", async () => {
    await run("plan", { personal_pass_run: () => pass({ voice_warnings: ["you should"], degraded: true }) });
    expect(screen.getByTestId("pass-voice-warnings").textContent).toContain("you should");
    expect(screen.getByText(/This reading is partial/)).toBeTruthy();
  });

  it("an empty corpus points to the journal", async () => {
    await run("insights", { personal_pass_run: () => pass({ text: "", citations: [], reason: "no_readings" }) });
    const empty = screen.getByTestId("pass-no-readings");
    expect(empty.querySelector("a")?.getAttribute("href")).toBe("/agents/daily-journal/");
    expect(screen.queryByTestId("pass-text")).toBeNull();
  });

  it.each([
    ["runtime error: personal credential required: unlock first", "locked"],
    ["runtime error: invalid request: brief too long", "refused"],
    ["runtime error: personal pass failed: 502", "unavailable"],
  ])("a failure %j reads as %s, never raw", async (error, kind) => {
    await run("rise", {
      personal_pass_run: () => {
        throw error;
      },
    });
    const note = screen.getByTestId("pass-failed");
    expect(note.getAttribute("data-kind")).toBe(kind);
    expect(note.textContent).not.toContain("runtime error");
  });
});
