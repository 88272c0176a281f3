import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { MasterBoard } from "./MasterBoard";

const scopes: Scope[] = [
  { id: "me-p", name: "Me", type: "personal", provisioned: true },
  { id: "acme", name: "Acme", type: "company", provisioned: true },
  { id: "globex", name: "Globex", type: "company", provisioned: true },
];
const item = (id: string, score: number, scope: string) => ({
  id,
  text: `Do ${id}`,
  scope,
  source: "v",
  why_line: "w",
  applied: [],
  score,
  pinned: false,
});
const ranking = (items: unknown[]) => ({ ok: true, priorities: items, total: items.length, reason: null, learned_weights: {} });

async function mount(handlers: Record<string, Handler>, shown: Scope[] = scopes) {
  const bridge = installBridge({
    personal_priorities_fetch: () => ranking([item("p1", 0.6, "me-p"), item("p2", 0.2, "me-p")]),
    master_priorities_fetch: (args) => {
      if ((args as { scopeId: string }).scopeId === "globex") throw "runtime error: master priorities returned 500: down";
      return ranking([item("c1", 0.9, "acme"), item("c2", 0.4, "acme")]);
    },
    personal_priority_goals_list: () => ({ ok: true, goals: [] }),
    ...handlers,
  });
  render(
    <LocaleProvider>
      <MasterBoard scopes={shown} />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return bridge;
}

describe("Master board", () => {
  it("places the default board when none is saved and merges the top three by score", async () => {
    const bridge = await mount({ master_layout_get: () => null });
    expect(bridge.callsOf("master_layout_get")).toEqual([{ scopeId: "me-p" }]);
    expect(screen.getByTestId("widget-top-three")).toBeTruthy();
    expect(screen.getByTestId("widget-goals")).toBeTruthy();
    const rows = screen.getAllByTestId(/^priority-/).map((li) => li.getAttribute("data-testid"));
    expect(rows).toEqual(["priority-c1", "priority-p1", "priority-c2"]);
    expect(screen.getByTestId("scope-unavailable").textContent).toBe("Globex: unavailable");
    expect(bridge.callsOf("master_priorities_fetch")).toEqual([{ scopeId: "acme" }, { scopeId: "globex" }]);
  });

  it("puts each widget's move and hide controls in its card's head, beside the card's title", async () => {
    await mount({ master_layout_get: () => null });
    for (const [widget, moves] of [["widget-top-three", false], ["widget-goals", true]] as const) {
      const head = screen.getByTestId(widget).querySelector(":scope > .card > .card-head") as HTMLElement;
      expect(head.querySelector(".card-title"), widget).not.toBeNull();
      const actions = [...head.querySelectorAll(".row-actions button")].map((b) => b.textContent);
      expect(actions, widget).toEqual(moves ? ["Move up", "Hide"] : ["Hide"]);
    }
  });

  it("places the saved widgets and saves the board whole", async () => {
    const bridge = await mount({
      master_layout_get: () => [{ key: "g", widgetId: "goals", size: "medium" }],
      master_layout_put: () => null,
    });
    expect(screen.queryByTestId("widget-top-three")).toBeNull();
    fireEvent.click(screen.getByText("Show Top three"));
    fireEvent.click(screen.getByText("Save board"));
    await act(() => flush(20));
    expect(bridge.callsOf("master_layout_put")).toEqual([
      {
        scopeId: "me-p",
        layout: [
          { key: "g", widgetId: "goals", size: "medium" },
          { key: "top-three", widgetId: "top-three", size: "wide" },
        ],
      },
    ]);
    expect(screen.getByText("Board saved.")).toBeTruthy();
  });

  it("offers Save only once the board differs from the saved one, at the board's head", async () => {
    await mount({
      master_layout_get: () => [
        { key: "top-three", widgetId: "top-three", size: "wide" },
        { key: "g", widgetId: "goals", size: "medium" },
      ],
      master_layout_put: () => null,
    });
    expect(screen.queryByText("Save board")).toBeNull();
    fireEvent.click(within(screen.getByTestId("widget-goals")).getByText("Move up"));
    const save = screen.getByText("Save board");
    // The actions come before the first card, not between cards.
    const firstCard = screen.getByTestId("widget-goals");
    expect(save.compareDocumentPosition(firstCard) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(save);
    await act(() => flush(20));
    expect(screen.getByText("Board saved.")).toBeTruthy();
    expect(screen.queryByText("Save board")).toBeNull();
  });

  it("keeps an empty saved board empty", async () => {
    await mount({ master_layout_get: () => [] });
    expect(screen.queryByTestId("widget-top-three")).toBeNull();
    expect(screen.queryByTestId("widget-goals")).toBeNull();
  });

  it("places no goals widget, nor its buttons, where there is no private workspace", async () => {
    await mount({ master_layout_get: () => null }, scopes.slice(1));
    expect(screen.getByTestId("widget-top-three")).toBeTruthy();
    expect(screen.queryByTestId("widget-goals")).toBeNull();
    expect(screen.getAllByRole("button", { name: "Hide" })).toHaveLength(1);
    expect(screen.queryByText("Show Goals")).toBeNull();
  });
});
