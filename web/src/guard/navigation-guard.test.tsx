import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { RouterProvider, useRouter } from "../routing/router";
import { POSITION_KEY, historyTracker } from "./history";
import {
  DEFAULT_GUARD_MESSAGE,
  DEFAULT_LOST_MESSAGE,
  GuardRegistry,
  NavigationGuardProvider,
  useCloseGuard,
  useUnsavedChangesGuard,
} from "./navigation-guard";

function registry(answer = true) {
  const confirm = vi.fn((_message: string) => answer);
  return { confirm, guards: new GuardRegistry(confirm, () => DEFAULT_GUARD_MESSAGE.en, () => DEFAULT_LOST_MESSAGE.en) };
}

describe("a guard's reach and what closing loses", () => {
  const dirty = () => ({ dirty: true, revision: 0 });
  const clean = () => ({ dirty: false, revision: 0 });

  it("a close-only guard lets moves inside the page through but stops the close", () => {
    const { confirm, guards } = registry(false);
    guards.register("task", "Leave?", dirty, { reach: "close", lost: "The task is lost." });
    expect(guards.confirmNavigation()).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
    expect(guards.blocksUnload()).toBe(true);
  });

  it("a clean close-only guard stops nothing", () => {
    const { guards } = registry(false);
    guards.register("task", "Leave?", clean, { reach: "close", lost: "The task is lost." });
    expect(guards.blocksUnload()).toBe(false);
  });

  it.each([
    ["one dirty guard with its words", [["task", dirty, "The task is lost."]], "The task is lost."],
    ["one dirty guard without words", [["note", dirty, undefined]], DEFAULT_LOST_MESSAGE.en],
    ["a clean guard beside a dirty one", [["note", clean, "Note lost."], ["task", dirty, "The task is lost."]], "The task is lost."],
    ["two dirty guards", [["note", dirty, "Note lost."], ["task", dirty, "The task is lost."]], DEFAULT_LOST_MESSAGE.en],
  ] as const)("with %s, closing says so", (_case, entries, said) => {
    const { guards } = registry();
    for (const [id, read, lost] of entries) guards.register(id, "Leave?", read, { lost, reach: id === "task" ? "close" : "leave" });
    expect(guards.lostOnClose()).toBe(said);
  });
});

describe("the guard registry", () => {
  it("lets navigation through without asking when nothing is dirty", () => {
    const { confirm, guards } = registry();
    guards.register("a", "Leave A?", () => ({ dirty: false, revision: 0 }));
    expect(guards.confirmNavigation()).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
  });

  it("asks the one dirty guard's message, or the default one when several are dirty", () => {
    const { confirm, guards } = registry();
    guards.register("a", "Leave A?", () => ({ dirty: true, revision: 0 }));
    guards.confirmNavigation();
    guards.register("b", "Leave B?", () => ({ dirty: true, revision: 0 }));
    guards.confirmNavigation();
    expect(confirm.mock.calls.map((c) => c[0])).toEqual(["Leave A?", "You have unsaved changes. Leave this page and discard them?"]);
  });

  it("runs the action only when the member agrees, with a snapshot of the registry", () => {
    const refused = registry(false);
    refused.guards.register("a", "Leave?", () => ({ dirty: true, revision: 3 }));
    const action = vi.fn();
    expect(refused.guards.attemptNavigation(action)).toBe(false);
    expect(action).not.toHaveBeenCalled();

    const agreed = registry(true);
    agreed.guards.register("a", "Leave?", () => ({ dirty: true, revision: 3 }));
    expect(agreed.guards.attemptNavigation(action)).toBe(true);
    expect(action).toHaveBeenCalledWith({ revision: 1, guards: [{ id: "a", dirty: true, revision: 3 }] });
  });

  it("accepts an unchanged snapshot without asking again, and asks when the page changed since", () => {
    const { confirm, guards } = registry();
    let revision = 1;
    guards.register("editor", "Leave?", () => ({ dirty: true, revision }));
    const snapshot = guards.snapshot();
    expect(guards.confirmNavigationAfter(snapshot)).not.toBeNull();
    expect(confirm).not.toHaveBeenCalled();
    revision = 2;
    guards.confirmNavigationAfter(snapshot);
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it("a guard that cannot read its state counts as dirty", () => {
    const { confirm, guards } = registry(false);
    guards.register("broken", "Leave?", () => {
      throw new Error("gone");
    });
    expect(guards.confirmNavigation()).toBe(false);
    expect(confirm).toHaveBeenCalledWith("Leave?");
  });

  it("lets one unload pass while the allowed action's promise runs, then blocks again", async () => {
    const { guards } = registry();
    guards.register("a", "Leave?", () => ({ dirty: true, revision: 0 }));
    expect(guards.blocksUnload()).toBe(true);
    let finish!: () => void;
    guards.allowNextUnload(guards.snapshot(), () => new Promise<void>((resolve) => (finish = resolve)));
    expect(guards.blocksUnload()).toBe(false);
    finish();
    await Promise.resolve();
    await Promise.resolve();
    expect(guards.blocksUnload()).toBe(true);
  });

  it("removing a guard is idempotent and raises the revision once", () => {
    const { guards } = registry();
    const remove = guards.register("a", "Leave?", () => ({ dirty: false, revision: 0 }));
    remove();
    remove();
    expect(guards.snapshot()).toEqual({ revision: 2, guards: [] });
  });
});

function DirtyPage({ dirty }: { dirty: boolean }) {
  useUnsavedChangesGuard("draft", dirty, "Discard the draft?");
  const { location } = useRouter();
  return (
    <>
      <p data-testid="path">{location.pathname}</p>
      <a href="/elsewhere/">elsewhere</a>
    </>
  );
}

function mount(confirm: (m: string) => boolean, dirty = true) {
  return render(
    <RouterProvider>
      <NavigationGuardProvider confirm={confirm}>
        <DirtyPage dirty={dirty} />
      </NavigationGuardProvider>
    </RouterProvider>,
  );
}

function popped(): Promise<void> {
  return new Promise((resolve) => window.addEventListener("popstate", () => resolve(), { once: true }));
}

describe("the guard in the page", () => {
  it("stamps every history entry with its position", () => {
    historyTracker();
    window.history.replaceState(null, "", "/start/");
    const start = window.history.state[POSITION_KEY];
    window.history.pushState({ mine: 1 }, "", "/next/");
    expect(window.history.state).toEqual({ mine: 1, [POSITION_KEY]: start + 1 });
    window.history.replaceState(null, "", "/next-b/");
    expect(window.history.state[POSITION_KEY]).toBe(start + 1);
  });

  it("cancels a link click the member refuses, and follows it when they agree", () => {
    const confirm = vi.fn(() => false);
    window.history.replaceState(null, "", "/editor/");
    mount(confirm);
    fireEvent.click(screen.getByText("elsewhere"));
    expect(confirm).toHaveBeenCalledWith("Discard the draft?");
    expect(screen.getByTestId("path").textContent).toBe("/editor");
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByText("elsewhere"));
    expect(screen.getByTestId("path").textContent).toBe("/elsewhere");
  });

  it.each([
    ["a Ctrl-click", "click", { button: 0, ctrlKey: true }],
    ["a middle click", "auxclick", { button: 1 }],
  ] as const)("asks before %s on a link leaves unsaved work, as a plain click does", (_how, type, init) => {
    const confirm = vi.fn(() => false);
    window.history.replaceState(null, "", "/editor/");
    mount(confirm);
    const link = screen.getByText("elsewhere");
    act(() => void fireEvent(link, new MouseEvent(type, { bubbles: true, cancelable: true, ...init })));
    expect(confirm).toHaveBeenCalledWith("Discard the draft?");
    expect(screen.getByTestId("path").textContent).toBe("/editor");
    confirm.mockReturnValue(true);
    act(() => void fireEvent(link, new MouseEvent(type, { bubbles: true, cancelable: true, ...init })));
    expect(screen.getByTestId("path").textContent).toBe("/elsewhere");
  });

  it("undoes a refused back move: the member stays on the same entry and the history keeps its length", async () => {
    const confirm = vi.fn(() => false);
    window.history.replaceState(null, "", "/list/");
    mount(confirm);
    act(() => window.history.pushState(null, "", "/editor/"));
    const length = window.history.length;
    const position = historyTracker().position();

    const back = popped();
    window.history.back();
    await back;
    // The refusal moves forward again by the same number of steps.
    await act(async () => {
      await popped();
    });
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(window.location.pathname).toBe("/editor/");
    expect(window.history.length).toBe(length);
    expect(historyTracker().position()).toBe(position);
  });

  it("stops the page unload while work is unsaved", () => {
    mount(() => true);
    const event = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it("hands the window's question what the close would lose, and lets a clean page go", () => {
    function Unsent({ typed }: { typed: boolean }) {
      useCloseGuard("task", typed, "The task you typed will be lost.");
      return <a href="/elsewhere/">elsewhere</a>;
    }
    const confirm = vi.fn(() => false);
    window.history.replaceState(null, "", "/desk/");
    const shown = render(
      <RouterProvider>
        <NavigationGuardProvider confirm={confirm}>
          <Unsent typed />
        </NavigationGuardProvider>
      </RouterProvider>,
    );
    const event = new Event("beforeunload", { cancelable: true }) as BeforeUnloadEvent;
    // The page's text goes where an engine's beforeunload event carries it.
    Object.defineProperty(event, "returnValue", { value: "", writable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(event.returnValue).toBe("The task you typed will be lost.");
    // Moving inside the page keeps the task: no question.
    fireEvent.click(screen.getByText("elsewhere"));
    expect(confirm).not.toHaveBeenCalled();
    expect(window.location.pathname).toBe("/elsewhere/");
    shown.rerender(
      <RouterProvider>
        <NavigationGuardProvider confirm={confirm}>
          <Unsent typed={false} />
        </NavigationGuardProvider>
      </RouterProvider>,
    );
    const clean = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(clean);
    expect(clean.defaultPrevented).toBe(false);
  });
});
