import { describe, expect, it } from "vitest";
import { IntentKeys, knownDifficulty, mergeMessages, newestFirst, shownWishes, signalSubroute, threads } from "./wish-logic";

const wish = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  status: "submitted",
  lane: null as string | null,
  destination: null as string | null,
  author: "tenant:ana",
  created_at: "2026-12-01T10:00:00Z",
  triage_metadata: null as string | null,
  ...over,
});

describe("wish list", () => {
  it("orders newest first by created_at as text, then by id descending", () => {
    const list = [
      wish("w-1", { created_at: "2026-12-01T10:00:00Z" }),
      wish("w-3", { created_at: "2026-12-02T09:00:00Z" }),
      wish("w-2", { created_at: "2026-12-02T09:00:00Z" }),
      wish("w-9", { created_at: "2026-11-30T23:59:59Z" }),
    ];
    expect(newestFirst(list).map((w) => w.id)).toEqual(["w-3", "w-2", "w-1", "w-9"]);
  });

  it.each([
    ["an unknown status", { status: "closed" }],
    ["an unknown lane", { lane: "travel" }],
    ["an unknown destination", { destination: "moon" }],
    ["an author of no known kind", { author: "bot:x" }],
    ["an author with nothing after its kind", { author: "tenant:" }],
  ])("leaves out and counts a record with %s", (_, over) => {
    const { shown, leftOut } = shownWishes([wish("w-1"), wish("w-2", over)]);
    expect(shown.map((w) => w.id)).toEqual(["w-1"]);
    expect(leftOut).toBe(1);
  });

  it("keeps every record inside the lists", () => {
    const list = [
      wish("a", { lane: "build", destination: "marketplace", status: "triaged" }),
      wish("b", { lane: "account", destination: "keep_local", author: "operator:ops", status: "resolved" }),
      wish("c", { lane: "signal", destination: "core" }),
    ];
    expect(shownWishes(list).leftOut).toBe(0);
  });

  it("reads a signal sub-route only when it is one of the three", () => {
    expect(signalSubroute(wish("a", { lane: "signal", triage_metadata: '{"signal_subroute":"bug"}' }))).toBe("bug");
    expect(signalSubroute(wish("a", { lane: "signal", triage_metadata: '{"signal_subroute":"other"}' }))).toBeNull();
    expect(signalSubroute(wish("a", { lane: "signal", triage_metadata: "not json" }))).toBeNull();
    expect(signalSubroute(wish("a", { lane: "build", triage_metadata: '{"signal_subroute":"bug"}' }))).toBeNull();
    expect(knownDifficulty("deep")).toBe("deep");
    expect(knownDifficulty("hard")).toBeNull();
  });
});

describe("room messages", () => {
  const m = (id: string, parent: string | null = null, body = id) => ({ message_id: id, parent_id: parent, body });

  it("merges polled messages by id without doubling one", () => {
    const merged = mergeMessages([m("1"), m("2")], [m("2", null, "edited"), m("3")]);
    expect(merged.map((x) => x.message_id)).toEqual(["1", "2", "3"]);
    expect(merged[1].body).toBe("edited");
    expect(mergeMessages(merged, merged)).toHaveLength(3);
  });

  it("puts replies under their parent", () => {
    const t = threads([m("1"), m("2", "1"), m("3"), m("4", "1"), m("5", "gone")]);
    expect(t.map((x) => [x.message.message_id, x.replies.map((r) => r.message_id)])).toEqual([
      ["1", ["2", "4"]],
      ["3", []],
      ["5", []],
    ]);
  });
});

describe("intent keys", () => {
  it("reuses one key per intent on retry and makes a new one for another intent", () => {
    let n = 0;
    const keys = new IntentKeys(() => `key-${++n}`);
    const first = keys.keyFor("the-watercooler", "Ship on Friday");
    expect(keys.keyFor("the-watercooler", "Ship on Friday")).toBe(first);
    expect(keys.keyFor("the-watercooler", "Ship on Monday")).not.toBe(first);
    expect(keys.keyFor("other", "Ship on Friday")).not.toBe(first);
    keys.settle("the-watercooler", "Ship on Friday");
    expect(keys.keyFor("the-watercooler", "Ship on Friday")).not.toBe(first);
  });
});
