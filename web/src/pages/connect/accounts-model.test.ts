import { describe, expect, it } from "vitest";
import { type AccountGrantView, checkNote, grantsAfterToggle, isGranted, isStaleRevision, moveTo, nextPollDelay, offeredKeyProviders, shownState } from "./accounts-model";

const ALL = ["ws1", "ws2", "ws3"];

function row(unrestricted: boolean, granted: string[]): AccountGrantView {
  return { id: "a", label: "Work", email: null, granted_workspaces: granted, unrestricted, grant_schema_version: 2, grant_revision: 7 };
}

describe("flipping one box of the account-by-workspace matrix", () => {
  it.each([
    // An unrestricted row is fully ticked whatever its stored list says: un-ticking one workspace
    // keeps every other workspace the member holds, never the stale or empty stored list.
    ["unrestricted, untick ws2", row(true, []), "ws2", ["ws1", "ws3"]],
    ["unrestricted with a stale stored list, untick ws1", row(true, ["ws1"]), "ws1", ["ws2", "ws3"]],
    ["unrestricted, tick a box already ticked leaves the others", row(true, ["ws9"]), "ws3", ["ws1", "ws2"]],
    ["narrowed, tick ws3", row(false, ["ws1"]), "ws3", ["ws1", "ws3"]],
    ["narrowed, untick ws1", row(false, ["ws1", "ws2"]), "ws1", ["ws2"]],
    ["narrowed, untick the last one", row(false, ["ws2"]), "ws2", []],
    ["narrowed, a grant for a workspace not listed here is kept", row(false, ["elsewhere", "ws1"]), "ws2", ["elsewhere", "ws1", "ws2"]],
    ["narrowed, duplicates in the stored list are sent once", row(false, ["ws1", "ws1"]), "ws2", ["ws1", "ws2"]],
  ])("%s", (_name, r, ws, expected) => {
    expect(grantsAfterToggle(r, ws, ALL)).toEqual(expected);
  });

  it("shows an unrestricted row ticked in every workspace, a narrowed one only where granted", () => {
    expect(ALL.map((ws) => isGranted(row(true, []), ws))).toEqual([true, true, true]);
    expect(ALL.map((ws) => isGranted(row(false, ["ws2"]), ws))).toEqual([false, true, false]);
  });
});

describe("moving an account in the rotation", () => {
  it.each([
    [["a", "b", "c"], 2, 0, ["c", "a", "b"]],
    [["a", "b", "c"], 0, 2, ["b", "c", "a"]],
    [["a", "b", "c"], 1, 0, ["b", "a", "c"]],
    [["a", "b", "c"], 0, -1, ["a", "b", "c"]],
    [["a", "b", "c"], 2, 9, ["a", "b", "c"]],
    [["a", "b", "c"], 5, 0, ["a", "b", "c"]],
  ])("%j from %i to %i gives %j", (ids, from, to, expected) => {
    const before = [...ids];
    expect(moveTo(ids, from, to)).toEqual(expected);
    expect(ids).toEqual(before);
  });
});

describe("small rules", () => {
  it("recognises the stale-revision refusals, not other errors", () => {
    expect(isStaleRevision("shell error: Claude account grants changed; reload before saving")).toBe(true);
    expect(isStaleRevision("shell error: Codex account grants changed; reload before saving")).toBe(true);
    expect(isStaleRevision("tenant error: runtime answered 409: grant revision is stale")).toBe(true);
    expect(isStaleRevision("shell error: Claude account x is not linked")).toBe(false);
    expect(isStaleRevision("timed out after 4090 ms")).toBe(false);
  });

  it("polls at the pace asked for, within sane bounds", () => {
    expect(nextPollDelay(2000)).toBe(2000);
    expect(nextPollDelay(0)).toBe(250);
    expect(nextPollDelay(10 ** 12)).toBe(30_000);
    expect(nextPollDelay(undefined)).toBe(1500);
    expect(nextPollDelay(Number.NaN)).toBe(1500);
  });

  it("offers a key only for a provider whose route the governance allows", () => {
    expect(offeredKeyProviders(["openai-api", "claude-max", "ollama"])).toEqual(["openai"]);
    expect(offeredKeyProviders([])).toEqual([]);
    expect(offeredKeyProviders(["anthropic-api", "google-gemini-api", "openai-api"])).toEqual(["claude", "openai", "gemini"]);
    expect(offeredKeyProviders(null)).toEqual(["claude", "openai", "gemini"]);
  });
});

describe("the note a check leaves beside the row's state", () => {
  it.each([
    // The row read again carries the verdict: the note only says when it was checked.
    ["logged_in", "linked", "checked"],
    ["logged_in", "quota_limited", "checked"],
    ["session_expired", "session_expired", "checked"],
    ["session_expired", "needs_login", "checked"],
    // The row still shows its state from before the check: the note waits for it.
    ["logged_in", "needs_login", null],
    ["logged_in", "session_expired", null],
    ["session_expired", "linked", null],
    // No verdict changes nothing, so it is said whatever the row shows.
    ["unverified", "needs_login", "unverified"],
    ["unverified", "linked", "unverified"],
    [undefined, "linked", null],
  ] as const)("%s on a row that reads %s: %s", (verdict, status, note) => {
    expect(checkNote(verdict, status)).toBe(note);
  });
});

describe("shownState", () => {
  it.each([
    ["claude", "linked", true, "linked"],
    ["claude", "needs_login", true, "not_checked"],
    ["claude", "needs_login", null, "not_checked"],
    // Its program gone from this computer: no sign-in, limit or link of the account can be used.
    ["claude", "needs_login", false, "program_missing"],
    ["claude", "linked", false, "program_missing"],
    ["codex", "linked", false, "program_missing"],
    ["codex", "quota_limited", false, "program_missing"],
    ["claude", "unavailable", false, "unavailable"],
    ["codex", "linked", null, "linked"],
    ["claude", "session_expired", true, "needs_sign_in"],
    ["codex", "needs_login", true, "needs_sign_in"],
    ["codex", "needs_login", null, "needs_sign_in"],
    ["codex", "session_expired", true, "needs_sign_in"],
    ["codex", "quota_limited", true, "quota_limited"],
    ["claude", "unavailable", true, "unavailable"],
  ] as const)("%s listed %s (installed %s) reads %s", (provider, status, installed, shown) => {
    expect(shownState(provider, status, installed)).toBe(shown);
  });
});
