import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { WritingMaxDraft } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { isRealDraft, WritingCanvas } from "./WritingCanvas";

function draft(over: Partial<WritingMaxDraft> = {}): WritingMaxDraft {
  return {
    draft_text: "First line.\n\n<em>Second</em> line.",
    citations: [
      { sample_id: "s1", ref: "notes/launch.md", kind: "essay", title: "Launch notes" },
      { sample_id: "s2", ref: "notes/q3.md", kind: "memo", title: "" },
    ],
    voice_markers: ["short sentences", "dry humour"],
    firewall: { no_em_dash: true, no_exclamation: false, banned_registers: [], banned_phrases: ["synergy", "circle back"], voice_name: "Plain", series_focus: null },
    sample_count: 2,
    language: "en",
    series: "Field notes",
    provider: "codex",
    degraded: false,
    reason: null,
    violations: [],
    ...over,
  };
}

async function write(handler: Handler, fields: { brief?: string; series?: string; language?: string } = {}, scopeType = "personal") {
  const bridge = installBridge({ writing_draft_on_max: handler });
  render(
    <LocaleProvider>
      <WritingCanvas scopeId="me" scopeType={scopeType} />
    </LocaleProvider>,
  );
  fireEvent.change(screen.getByRole("textbox", { name: "What should the draft say?" }), { target: { value: fields.brief ?? "A note on the launch" } });
  if (fields.series !== undefined) fireEvent.change(screen.getByRole("textbox", { name: "Series (optional)" }), { target: { value: fields.series } });
  if (fields.language !== undefined) fireEvent.change(screen.getByRole("textbox", { name: "Language (optional)" }), { target: { value: fields.language } });
  fireEvent.click(screen.getByRole("button", { name: "Write a draft" }));
  await act(() => flush(10));
  return bridge;
}

describe("the writing canvas", () => {
  it("sends the brief with blank options as absent and shows the draft as text with what grounded it", async () => {
    const bridge = await write(() => draft(), { series: "  ", language: " es " });
    expect(bridge.callsOf("writing_draft_on_max")).toEqual([{ scopeId: "me", brief: "A note on the launch", series: null, language: "es", scopeType: "personal" }]);
    const article = screen.getByRole("article", { name: "Draft" });
    expect(article.querySelector(".draft-text")?.textContent).toBe("First line.\n\n<em>Second</em> line.");
    expect(article.querySelector("em")).toBeNull();
    // Any provider but "none" is a real draft, whichever subscription served it.
    expect(screen.queryByRole("status")).toBeNull();
    const grounding = within(screen.getByRole("region", { name: "Grounded in 2 of your samples" })).getAllByRole("listitem").map((li) => li.textContent);
    expect(grounding).toEqual(["Launch notesEssaynotes/launch.md", "notes/q3.mdMemo"]);
    expect(within(screen.getByRole("region", { name: "Voice rules" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Voice: Plain",
      "No em dashes",
      "Phrases never used: synergy, circle back",
    ]);
    expect(screen.getByText("Series: Field notes")).toBeTruthy();
  });

  it.each([
    ["no_samples", "Nothing was drafted, because your writing corpus has nothing to draft from yet.Add some of your own writing to the corpus, then try again."],
    ["corpus_frozen_v2", "Nothing was drafted, because your writing corpus has nothing to draft from yet.Try again in a moment."],
  ])("shows the empty state when no model ran (%s), its reason in words, never its key", async (reason, text) => {
    await write(() => draft({ provider: "none", draft_text: "", citations: [], reason }));
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(screen.queryByRole("article")).toBeNull();
  });

  it.each<[Partial<WritingMaxDraft>, string]>([
    [{ degraded: true, reason: "humanizer_unavailable" }, "This draft was not rewritten in your voice, because the rewriting step was unavailable."],
    [
      {
        degraded: true,
        reason: "firewall_violation",
        violations: [
          { kind: "em_dash", detail: "the voice uses no em dashes", count: 2 },
          { kind: "banned_phrase", detail: "synergy", count: 1 },
          { kind: "tone_drift", detail: "tone_drift", count: 1 },
        ],
      },
      "This draft breaks some of your voice rules:It uses em dashes (2 times).It uses a phrase you never use: “synergy”.It breaks another of your voice rules.",
    ],
    [{ degraded: true, reason: "slow_model" }, "This draft is of reduced quality."],
  ])("flags a degraded draft (%j)", async (over, sentence) => {
    await write(() => draft(over));
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(screen.getByRole("article", { name: "Draft" })).toBeTruthy();
  });

  it("does not flag a clean draft whose verdict still lists notes", async () => {
    await write(() => draft({ violations: [{ kind: "note", detail: "long paragraph", count: 1 }] }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says why no draft was written and keeps the brief for another try", async () => {
    await write(() => {
      throw "runtime error: Writing drafts on Claude Max are for your personal scope only. Client (company) writing uses the hosted API-key path.";
    }, {}, "company");
    expect(screen.getByRole("alert").textContent).toBe(
      "No draft was written: Drafts on your Claude subscription are written only in your private workspace. Client writing uses the hosted API-key path.",
    );
    expect((screen.getByRole("textbox", { name: "What should the draft say?" }) as HTMLTextAreaElement).value).toBe("A note on the launch");
  });

  it("outside the desktop app shows what it offers instead of a form", () => {
    render(
      <LocaleProvider>
        <WritingCanvas scopeId="me" scopeType="personal" />
      </LocaleProvider>,
    );
    expect(screen.getByText("This is available in the desktop app.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Write a draft" })).toBeNull();
  });

  it("cannot be sent without a brief", async () => {
    const bridge = await write(() => draft(), { brief: "   " });
    expect(bridge.callsOf("writing_draft_on_max")).toEqual([]);
  });

  it.each([
    ["none", false],
    ["claude-max", true],
    ["codex", true],
    ["", true],
  ])("provider %j is a real draft: %s", (provider, real) => {
    expect(isRealDraft(draft({ provider }))).toBe(real);
  });
});
