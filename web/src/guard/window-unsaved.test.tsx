import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NavigationGuardProvider, useCloseGuard, useUnsavedChangesGuard } from "./navigation-guard";
import { forgetToldUnsaved } from "./window-unsaved";

// The window's handler, as the page meets it: every message the page posts.
let told: unknown[] = [];
beforeEach(() => {
  told = [];
  forgetToldUnsaved();
  (window as unknown as { webkit?: unknown }).webkit = {
    messageHandlers: { velmoriaUnsaved: { postMessage: (message: unknown) => void told.push(message) } },
  };
});
afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

function Note({ dirty }: { dirty: boolean }) {
  useUnsavedChangesGuard("note", dirty, undefined, 0, "The note you are editing has changes you have not saved.");
  return null;
}
function Task({ dirty }: { dirty: boolean }) {
  useCloseGuard("task", dirty, "The task would be lost.");
  return null;
}

describe("what the page tells its window it holds", () => {
  it("tells each change of what a close would lose, once each, whichever guard holds it", () => {
    const shown = render(
      <NavigationGuardProvider>
        <Note dirty={false} />
        <Task dirty={false} />
      </NavigationGuardProvider>,
    );
    expect(told).toEqual([{ dirty: false, lost: "" }]);
    shown.rerender(
      <NavigationGuardProvider>
        <Note dirty={true} />
        <Task dirty={false} />
      </NavigationGuardProvider>,
    );
    expect(told.at(-1)).toEqual({ dirty: true, lost: "The note you are editing has changes you have not saved." });
    shown.rerender(
      <NavigationGuardProvider>
        <Note dirty={true} />
        <Task dirty={true} />
      </NavigationGuardProvider>,
    );
    // Two things would go: the general words.
    expect(told.at(-1)).toEqual({ dirty: true, lost: "The changes you have not saved will be lost." });
    const before = told.length;
    shown.rerender(
      <NavigationGuardProvider>
        <Note dirty={true} />
        <Task dirty={true} />
      </NavigationGuardProvider>,
    );
    expect(told.length).toBe(before);
    // Saved and sent: nothing is held; and a page that goes takes its guards with it.
    shown.rerender(
      <NavigationGuardProvider>
        <Note dirty={false} />
      </NavigationGuardProvider>,
    );
    expect(told.at(-1)).toEqual({ dirty: false, lost: "" });
  });

  it("tells nothing outside the window", () => {
    delete (window as unknown as { webkit?: unknown }).webkit;
    expect(() =>
      render(
        <NavigationGuardProvider>
          <Note dirty={true} />
        </NavigationGuardProvider>,
      ),
    ).not.toThrow();
    expect(told).toEqual([]);
  });
});
