import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { FloorProfileCard } from "./FloorProfileCard";
import { PersonalTodos } from "./PersonalTodos";

const todo = (id: string, text: string) => ({ id, text, priority: 0.5, created_ts: 1 });

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

describe("Personal to-dos", () => {
  it("lists newest first, adds with an optional priority and clears", async () => {
    let todos = [todo("t2", "Water plants"), todo("t1", "Call the plumber")];
    let next = 3;
    const bridge = await mount(<PersonalTodos scopeId="brain" />, {
      personal_todos_fetch: () => ({ ok: true, todos }),
      personal_todo_add: (args) => {
        const id = `t${next++}`;
        todos = [todo(id, (args as { text: string }).text), ...todos];
        return { ok: true, id };
      },
      personal_todo_clear: (args) => {
        todos = todos.filter((t) => t.id !== (args as { todoId: string }).todoId);
        return null;
      },
    });
    const rows = screen.getAllByTestId(/^todo-/).map((li) => li.textContent);
    expect(rows[0]).toContain("Water plants");
    expect(rows[1]).toContain("Call the plumber");
    expect(screen.getByText("A new to-do joins your ranked priorities.")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("New to-do"), { target: { value: "Book dentist" } });
    fireEvent.click(screen.getByText("Add"));
    await act(() => flush(20));
    fireEvent.change(screen.getByLabelText("New to-do"), { target: { value: "Pay rent" } });
    fireEvent.change(screen.getByLabelText(/Priority/), { target: { value: "high" } });
    fireEvent.click(screen.getByText("Add"));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_todo_add")).toEqual([
      { scopeId: "brain", text: "Book dentist", priority: null },
      { scopeId: "brain", text: "Pay rent", priority: 0.9 },
    ]);
    expect(screen.getAllByTestId(/^todo-/)[0].textContent).toContain("Pay rent");

    fireEvent.click(screen.getAllByText("Clear")[0]);
    await act(() => flush(20));
    expect(bridge.callsOf("personal_todo_clear")).toEqual([{ scopeId: "brain", todoId: "t4" }]);
    expect(screen.queryByText("Pay rent")).toBeNull();
  });

  it("shows an honest empty reminders row when the list cannot be read, never the raw error", async () => {
    await mount(<PersonalTodos scopeId="brain" />, {
      personal_todos_fetch: () => {
        throw "runtime error: personal scope unavailable: down";
      },
    });
    expect(screen.getByTestId("todos-unavailable").textContent).toContain("could not be read right now");
    expect(screen.queryByText(/personal scope unavailable/)).toBeNull();
    expect(screen.queryAllByTestId(/^todo-/)).toEqual([]);
  });

  it("keeps the typed text and shows the refusal of an add", async () => {
    await mount(<PersonalTodos scopeId="brain" />, {
      personal_todos_fetch: () => ({ ok: true, todos: [] }),
      personal_todo_add: () => {
        throw "runtime error: to-do limit reached: full";
      },
    });
    expect(screen.getByText("No to-dos yet.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("New to-do"), { target: { value: "One more" } });
    fireEvent.click(screen.getByText("Add"));
    await act(() => flush(20));
    expect(screen.getByText(/to-do limit reached/)).toBeTruthy();
    expect((screen.getByLabelText("New to-do") as HTMLInputElement).value).toBe("One more");
  });
});

describe("Floor profile card", () => {
  const base = {
    ok: true,
    total_readings: 0,
    floor_counts: {},
    band_counts: {},
    unmapped: 0,
    dominant_floor: null,
    loops: [],
    recurring_terms: [],
    trend: "insufficient",
    window_days: null,
    latest_entry_ts: null,
    recent_readings: [],
    reason: "no_readings",
  };

  it("shows the empty state for no readings", async () => {
    await mount(<FloorProfileCard scopeId="brain" />, { personal_floor_profile_fetch: () => base });
    expect(screen.getByTestId("floor-empty")).toBeTruthy();
  });

  it("shows counts, loops, terms and recent readings", async () => {
    await mount(<FloorProfileCard scopeId="brain" />, {
      personal_floor_profile_fetch: () => ({
        ...base,
        total_readings: 3,
        reason: null,
        floor_counts: { Calm: 2, Grief: 1 },
        dominant_floor: "Calm",
        trend: "improving",
        loops: [{ floor: "Calm", length: 2, start_ts: "a", end_ts: "b" }],
        recurring_terms: [{ term: "sleep", count: 4 }],
        recent_readings: [{ ts: "2026-03-09", floor: "Calm" }],
      }),
    });
    expect(screen.getByText("Mostly Calm")).toBeTruthy();
    expect(screen.getByText(/3 readings · Lifting/)).toBeTruthy();
    expect(screen.getByText("Calm · 2 in a row")).toBeTruthy();
    expect(screen.getByText("sleep ×4")).toBeTruthy();
    // The reading's day as the member reads it, never the raw text.
    expect(screen.getByText("Mar 9, 2026")).toBeTruthy();
    expect(screen.queryByText("2026-03-09")).toBeNull();
  });

  it("says the profile is unavailable rather than showing the error", async () => {
    await mount(<FloorProfileCard scopeId="brain" />, {
      personal_floor_profile_fetch: () => {
        throw "runtime error: tenant not found";
      },
    });
    expect(screen.getByTestId("floor-unavailable")).toBeTruthy();
    expect(screen.queryByText(/tenant not found/)).toBeNull();
  });
});
