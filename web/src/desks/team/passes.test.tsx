import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { ChiefOfStaffBundle, OperationsBundle } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { ChiefOfStaffCanvas } from "./ChiefOfStaffCanvas";
import { confidencePercent, OperationsCanvas } from "./OperationsCanvas";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

const t = teamTexts.en;

function cosBundle(over: Partial<ChiefOfStaffBundle> = {}): ChiefOfStaffBundle {
  return {
    tenant_id: "acme",
    window_start: "2026-12-07",
    window_end: "2026-12-14",
    meeting_count: 3,
    week_summary: "Pricing settled; hiring paused.",
    todos: ["Send the pricing note", "Book the offsite"],
    decisions: [
      { title: "Price at 40 per seat", rationale: "We agreed 40 a seat." },
      { title: "Pause hiring", rationale: "" },
    ],
    broadcast_draft: "This week we settled pricing.",
    broadcast_channels: ["#general"],
    degraded: false,
    citations: [{ source_quote: "We agreed 40 a seat.", text: "Price at 40 per seat" }],
    ...over,
  };
}

function opsBundle(over: Partial<OperationsBundle> = {}): OperationsBundle {
  return {
    tenant_id: "acme",
    window_start: "2026-11-14",
    window_end: "2026-12-14",
    capture_count: 12,
    summary: "Two conventions surfaced.",
    rules: [
      { id: "r1", title: "Friday demos", rule: "Demos happen on Fridays.", rationale: "Seen in four notes.", source_quote: "demo is Friday as always", confidence: 0.82 },
      { id: "r2", title: "Two reviewers", rule: "Every change has two reviewers.", rationale: "", source_quote: "", confidence: 0 },
    ],
    citations: [{ source_quote: "demo is Friday as always", rule: "Demos happen on Fridays." }],
    degraded: false,
    ...over,
  };
}

async function runCos(handlers: Record<string, Handler>, tenantId: string | null = "acme") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <ChiefOfStaffCanvas tenantId={tenantId} />
    </LocaleProvider>,
  );
  if (tenantId) {
    fireEvent.click(screen.getByRole("button", { name: t.cosRun }));
    await act(() => flush(10));
  }
  return bridge;
}

describe("the chief-of-staff canvas", () => {
  it("shows the bundle and confirms a decision twice into the same workspace, the second as already saved", async () => {
    let writes = 0;
    const bridge = await runCos({
      cos_run_pass: () => cosBundle(),
      cos_confirm_decision: () => ({ sha8: "ab12cd34", created: ++writes === 1 }),
    });
    expect(bridge.callsOf("cos_run_pass")).toEqual([{ tenantId: "acme" }]);
    // The week is a span in the member's words, never the back end's dates.
    expect(screen.getByText(/Dec 7\s*–\s*14, 2026/)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/2026-12-/);
    const todos = within(screen.getByRole("region", { name: t.todos })).getAllByRole("listitem").map((li) => li.textContent);
    expect(todos).toEqual(["Send the pricing note", "Book the offsite"]);
    expect(screen.getByText("Would go to: #general")).toBeTruthy();
    expect(screen.getByText(t.broadcastNote)).toBeTruthy();
    expect(within(screen.getByRole("region", { name: t.citations })).getByText("We agreed 40 a seat.")).toBeTruthy();

    const first = within(screen.getByRole("region", { name: t.decisions })).getAllByRole("listitem")[0];
    fireEvent.click(within(first).getByRole("button", { name: t.confirm }));
    await act(() => flush(10));
    expect(within(first).getByRole("status").textContent).toBe(t.confirmed);
    fireEvent.click(within(first).getByRole("button", { name: t.confirm }));
    await act(() => flush(10));
    expect(within(first).getByRole("status").textContent).toBe(t.alreadySaved);
    expect(bridge.callsOf("cos_confirm_decision")).toEqual([
      { tenantId: "acme", title: "Price at 40 per seat", rationale: "We agreed 40 a seat." },
      { tenantId: "acme", title: "Price at 40 per seat", rationale: "We agreed 40 a seat." },
    ]);
  });

  it("sends one confirm while one is in flight", async () => {
    const answer = deferred<unknown>();
    const bridge = await runCos({ cos_run_pass: () => cosBundle(), cos_confirm_decision: () => answer.promise });
    const second = within(screen.getByRole("region", { name: t.decisions })).getAllByRole("listitem")[1];
    fireEvent.click(within(second).getByRole("button", { name: t.confirm }));
    fireEvent.click(within(second).getByRole("button", { name: t.confirm }));
    await act(async () => {
      answer.resolve({ sha8: null, created: true });
      await flush(10);
    });
    expect(bridge.callsOf("cos_confirm_decision")).toEqual([{ tenantId: "acme", title: "Pause hiring", rationale: "" }]);
  });

  it.each<[string, Partial<ChiefOfStaffBundle>, string[], string[]]>([
    ["an empty week", { meeting_count: 0, todos: [], decisions: [], broadcast_draft: "", broadcast_channels: [], citations: [] }, [t.emptyWeek, t.noTodos, t.noDecisions, t.noBroadcast, t.noChannels, t.noCitations], [t.degraded]],
    ["a degraded pass", { degraded: true }, [t.degraded], [t.emptyWeek]],
  ])("tells %s", async (_name, over, shown, absent) => {
    await runCos({ cos_run_pass: () => cosBundle(over) });
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
  });

  it("shows a refusal as a sentence with a retry that runs the pass again", async () => {
    let calls = 0;
    const bridge = await runCos({
      cos_run_pass: () => {
        if (++calls === 1) throw "runtime error: admin access required for chief of staff";
        return cosBundle();
      },
    });
    expect(screen.getByRole("alert").textContent).toContain(t.adminOnly);
    expect(screen.queryByText(/runtime error/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(() => flush(10));
    expect(bridge.callsOf("cos_run_pass")).toHaveLength(2);
    expect(screen.getByRole("region", { name: t.todos })).toBeTruthy();
  });

  it("without a workspace asks for one and calls nothing", async () => {
    const bridge = await runCos({}, null);
    expect(screen.getByText(t.noWorkspace)).toBeTruthy();
    expect(bridge.calls).toEqual([]);
  });
});

describe("the operations canvas", () => {
  async function runOps(handler: Handler) {
    const bridge = installBridge({ ops_run_pass: handler });
    render(
      <LocaleProvider>
        <OperationsCanvas tenantId="acme" />
      </LocaleProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: t.opsRun }));
    await act(() => flush(10));
    return bridge;
  }

  it("lists the rules with their confidence and quote, in the runtime's order", async () => {
    const bridge = await runOps(() => opsBundle());
    expect(bridge.callsOf("ops_run_pass")).toEqual([{ tenantId: "acme" }]);
    const rows = within(screen.getByRole("list", { name: t.opsTitle })).getAllByRole("listitem");
    expect(rows.map((r) => r.querySelector("strong")?.textContent)).toEqual(["Friday demos", "Two reviewers"]);
    expect(within(rows[0]).getByText("Confidence 82%")).toBeTruthy();
    expect(within(rows[0]).getByLabelText(t.quote).textContent).toBe("demo is Friday as always");
    // A rule with no quote shows none rather than an empty one.
    expect(within(rows[1]).queryByLabelText(t.quote)).toBeNull();
    expect(within(rows[1]).getByText("Confidence 0%")).toBeTruthy();
  });

  it("tells an empty corpus apart from a failure", async () => {
    await runOps(() => opsBundle({ capture_count: 0, rules: [], citations: [], summary: "Nothing surfaced." }));
    expect(screen.getByText(t.emptyCorpus)).toBeTruthy();
    expect(screen.getByText(t.noRules)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says a member may not run it", async () => {
    await runOps(() => {
      throw "runtime error: admin access required for operations";
    });
    expect(screen.getByRole("alert").textContent).toContain(t.adminOnly);
  });

  it.each([
    [0.825, 83],
    [1, 100],
    [1.5, 150],
    [-0.2, -20],
  ])("confidence %d reads %d%%", (value, percent) => expect(confidencePercent(value)).toBe(percent));
});

describe("failure sentences", () => {
  it.each([
    ["runtime error: admin access required for chief of staff", t.adminOnly],
    ["runtime error: not authorized to write a decision for this tenant", t.notAuthorized],
    ["runtime error: not authorized for this scope", t.notAuthorized],
    ["runtime error: active tenant acme has no token in keychain (was it deleted?)", t.signInAgain],
    ["runtime error: keychain access failed", t.signInAgain],
    ["runtime error: runtime unreachable: connection refused", t.unreachable],
    ["runtime error: tenant not found", t.notFound],
    ["runtime error: runtime returned 404", t.notFound],
    ["runtime error: chief of staff unavailable: maintenance", "That did not work: chief of staff unavailable: maintenance"],
    ["Command cos_run_pass not found", "not here"],
  ])("%s", (error, sentence) => expect(failureSentence(error, t, "not here")).toBe(sentence));
});
