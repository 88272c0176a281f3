import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { GoalsEditor, PersonalPriorities } from "./Priorities";

const item = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  text: `Do ${id}`,
  scope: "acme",
  source: "vault",
  why_line: "because",
  applied: [],
  score: 0.5,
  pinned: false,
  ...over,
});

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

describe("Personal priorities", () => {
  it("shows each reorder as a chip, the learned weights, and pins through the override", async () => {
    let pinned = false;
    const bridge = await mount(<PersonalPriorities scopeId="acme" />, {
      personal_priorities_fetch: () => ({
        ok: true,
        priorities: [item("p1", { applied: ["boosted by goal: Revenue"], pinned })],
        total: 1,
        reason: null,
        learned_weights: { acme: 1.2 },
      }),
      personal_priority_override_set: () => {
        pinned = true;
        return null;
      },
    });
    expect(bridge.callsOf("personal_priorities_fetch")).toEqual([{ scopeId: "acme", scopeWeights: null, halfLifeDays: null }]);
    expect(screen.getByText("boosted by goal: Revenue")).toBeTruthy();
    expect(screen.getByTestId("learned-weights").textContent).toBe("Learned weights: acme ×1.20");
    fireEvent.click(screen.getByText("Pin"));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_priority_override_set")).toEqual([
      { scopeId: "acme", itemId: "p1", action: "pin", delta: null },
    ]);
    expect(screen.getByTestId("priority-p1").textContent).toContain("Pinned");
  });

  it("clears an override and shows the empty and error states", async () => {
    const bridge = await mount(<PersonalPriorities scopeId="acme" />, {
      personal_priorities_fetch: () => ({ ok: true, priorities: [item("p1")], total: 1, reason: null, learned_weights: {} }),
      personal_priority_override_clear: () => {
        throw "runtime error: override clear returned 500: nope";
      },
    });
    fireEvent.click(screen.getByText("Clear"));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_priority_override_clear")).toEqual([{ scopeId: "acme", itemId: "p1" }]);
    expect(screen.getByText(/override clear returned 500/)).toBeTruthy();
  });

  it("says so when nothing is ranked", async () => {
    await mount(<PersonalPriorities scopeId="acme" />, {
      personal_priorities_fetch: () => ({ ok: false, priorities: [], total: 0, reason: "no_candidates", learned_weights: {} }),
    });
    expect(screen.getByText("Nothing to rank yet.")).toBeTruthy();
  });

  it.each([
    ["a personal-plane refusal reads as the lock, with no retry", "personal_access:v1:unlock", /locked in this window/, false],
    ["any other failure reads as a sentence with a retry", "runtime error: priorities returned 503", /could not be read right now/, true],
  ])("%s", async (_name, thrown, sentence, retry) => {
    await mount(<PersonalPriorities scopeId="me" />, {
      personal_priorities_fetch: () => {
        throw thrown;
      },
    });
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByText(thrown)).toBeNull();
    expect(screen.queryByText("Try again") !== null).toBe(retry);
  });
});

describe("Goals editor", () => {
  it("adds a goal with its terms and removes one", async () => {
    let goals = [{ id: "g1", label: "Revenue", terms: ["acme"], scope: null, weight: 1.5, active: true }];
    const bridge = await mount(<GoalsEditor scopeId="acme" />, {
      personal_priority_goals_list: () => ({ ok: true, goals }),
      personal_priority_goal_set: () => null,
      personal_priority_goal_clear: () => {
        goals = [];
        return null;
      },
    });
    expect(screen.getByTestId("goal-g1").textContent).toContain("Revenue");
    fireEvent.change(screen.getByLabelText("Goal"), { target: { value: "Hiring" } });
    fireEvent.change(screen.getByLabelText("Words to match, separated by commas"), { target: { value: "hire, recruit" } });
    fireEvent.click(screen.getByText("Add goal"));
    await act(() => flush(20));
    const [set] = bridge.callsOf("personal_priority_goal_set") as Record<string, unknown>[];
    expect(set).toMatchObject({ scopeId: "acme", label: "Hiring", terms: ["hire", " recruit"], scope: null, weight: 1.5, active: true });
    expect(String(set.goalId)).toMatch(/^hiring-/);
    fireEvent.click(screen.getByText("Remove"));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_priority_goal_clear")).toEqual([{ scopeId: "acme", goalId: "g1" }]);
    expect(screen.getByText("No goals yet.")).toBeTruthy();
  });
});
