import { describe, expect, it, vi } from "vitest";
import {
  classifyAccountFailure,
  clampDays,
  detailCard,
  orderPicker,
  passphraseLongEnough,
  peopleNames,
  playbackSentence,
  recoveryFailure,
  saveInterview,
  sourceHints,
  wizardSourcesFromPicks,
  type SeedResponse,
} from "./model";

const hintTexts = { radar: (n: string) => `radar ${n}`, mentioned: (t: string) => `mentioned ${t}` };
const seeded: SeedResponse = { ok: true, sealed: true, skipped_all: false, hints: [] };

describe("the personal onboarding rules", () => {
  it("refuses a passphrase of 15 characters after trimming and takes 16", () => {
    expect(passphraseLongEnough(`  ${"x".repeat(15)}   `)).toBe(false);
    expect(passphraseLongEnough("x".repeat(16))).toBe(true);
  });

  it("keeps only the first four names of a people answer, skipping sentence words", () => {
    expect(peopleNames("Probably Ana, Ben and Carla, then Dan and Eve")).toEqual(["Ana", "Ben", "Carla", "Dan"]);
    expect(peopleNames("my boss and the new hire")).toEqual([]);
  });

  it("reads the sources an answer mentions", () => {
    const card = detailCard("time", "Email and meetings, plus notes in Notion and texts");
    expect(card.sources.map((s) => s.source)).toEqual(["email", "calendar", "imessage", "notion"]);
    expect(detailCard("people", "Ana from Slack").sources).toEqual([]);
  });

  it("plays each answer back in its own sentence form", () => {
    expect(playbackSentence(detailCard("time", "Sales calls"))).toBe("Your week mostly goes to “Sales calls”");
    expect(playbackSentence(detailCard("people", "Ana and Ben"))).toBe("You are keeping closest watch on Ana, Ben");
    expect(playbackSentence(detailCard("dropped", "the invoice run"))).toBe("You want a net under the invoice run before it slips again.");
    expect(playbackSentence(detailCard("time", "Llamadas"), "es")).toBe("Tu semana se va sobre todo en «Llamadas»");
    expect(playbackSentence(detailCard("dropped", "la facturación"), "es")).toBe("Quieres una red bajo la facturación antes de que vuelva a escaparse.");
  });

  it("skipping all three questions saves an empty list and ends as skipped", async () => {
    const seed = vi.fn(async () => ({ status: "ok" as const, data: { ...seeded, skipped_all: true } }));
    const outcome = await saveInterview("p1", [], { seed, wait: () => new Promise(() => {}) });
    expect(seed).toHaveBeenCalledWith("p1", []);
    expect(outcome.state).toBe("skipped");
  });

  it("tries a failed save once more, and answers not ready when both fail", async () => {
    const seed = vi.fn(async () => ({ status: "error" as const, error: "locked" }));
    const outcome = await saveInterview("p1", [{ kind: "time", text: "Email" }], { seed, wait: () => new Promise(() => {}) });
    expect(seed).toHaveBeenCalledTimes(2);
    expect(outcome.state).toBe("not_ready");
  });

  it("moves on after two seconds while the save goes on in the background", async () => {
    let finish!: (v: { status: "ok"; data: SeedResponse }) => void;
    const seed = vi.fn(() => new Promise<{ status: "ok"; data: SeedResponse }>((resolve) => (finish = resolve)));
    const wait = vi.fn(async (_ms: number) => {});
    const outcome = await saveInterview("p1", [{ kind: "time", text: "Email" }], { seed, wait });
    expect(wait).toHaveBeenCalledWith(2000);
    expect(outcome.state).toBe("not_saved_background");
    finish({ status: "ok", data: seeded });
    expect(await outcome.done).toEqual(seeded);
  });

  it("without a private workspace the save is not ready and nothing is sent", async () => {
    const seed = vi.fn();
    expect((await saveInterview(null, [], { seed, wait: async () => {} })).state).toBe("not_ready");
    expect(seed).not.toHaveBeenCalled();
  });

  it("takes the back end's hints when it gives some, else makes them from the answers", () => {
    const cards = [detailCard("people", "Ana"), detailCard("dropped", "a Slack thread")];
    expect(sourceHints({ ...seeded, hints: [{ source_id: "notion", label: "Notion", reason: "docs" }, { source_id: "fax", label: "Fax", reason: "?" }] }, cards, hintTexts)).toEqual([
      { source: "notion", reason: "docs" },
    ]);
    expect(sourceHints(null, cards, hintTexts)).toEqual([
      { source: "email", reason: "radar Ana" },
      { source: "calendar", reason: "radar Ana" },
      { source: "slack", reason: "mentioned Slack" },
    ]);
  });

  it("lists hinted sources first, and lets Email stand for Gmail and Drive", () => {
    expect(orderPicker([{ source: "notion", reason: "" }]).map((s) => s.id)).toEqual(["notion", "email", "slack", "calendar", "imessage", "whatsapp"]);
    expect(wizardSourcesFromPicks(["email", "slack", "calendar"])).toEqual(["gmail", "calendar", "drive"]);
  });

  it.each([
    [0, 1],
    [5000, 3650],
    [90.4, 90],
    [Number.NaN, 365],
  ])("custom days %s become %s", (days, expected) => {
    expect(clampDays(days)).toBe(expected);
  });

  it.each([
    ["runtime error: personal sign-in was cancelled or replaced", "replaced"],
    ["refused: work_email_not_allowed", "work_email"],
    ["email mismatch between hint and identity", "email_mismatch"],
    ["email not verified", "email_unverified"],
    ["expired_state", "expired"],
  ])("sorts the refusal %s as %s", (reason, kind) => {
    expect(classifyAccountFailure(reason)).toBe(kind);
  });

  it("reads recovery codes from a closed set", () => {
    expect(recoveryFailure("code_mismatch")).toBe("code_mismatch");
    expect(recoveryFailure("something new")).toBe("unknown");
    expect(recoveryFailure({ code: 1 })).toBe("unknown");
  });
});
