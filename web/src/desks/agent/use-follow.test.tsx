import { fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFollow } from "./use-follow";

// Where each followed part stands in an 800 px window, set by the case; scrolling is recorded.
let top = 0;
let now = 0;
const scrolled: string[] = [];

function Turn({ runKey, card, tick }: { runKey: string | null; card: boolean; tick: number }) {
  const ref = useRef<HTMLElement>(null);
  useFollow(ref, runKey);
  return (
    <article ref={ref} data-tick={tick}>
      {card ? <section className="agent-consent">card</section> : null}
      <div className="agent-live">controls</div>
    </article>
  );
}

beforeEach(() => {
  top = 0;
  now = 0;
  scrolled.length = 0;
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => ({ top, bottom: top + 100, height: 100, left: 0, right: 0, width: 0, x: 0, y: top, toJSON: () => ({}) }));
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this.className);
  };
});
afterEach(() => vi.restoreAllMocks());

describe("the view following a turn", () => {
  it("brings the waiting card, else the running turn, into view, and leaves be what is already in view", () => {
    top = 2000;
    const view = render(<Turn runKey="r1" card={false} tick={1} />);
    expect(scrolled).toEqual(["agent-live"]);
    view.rerender(<Turn runKey="r1" card tick={2} />);
    expect(scrolled).toEqual(["agent-live", "agent-consent"]);
    top = 300;
    view.rerender(<Turn runKey="r1" card tick={3} />);
    expect(scrolled).toHaveLength(2);
  });

  it("stops following once the member scrolls it away, until they bring it back or a new turn starts", () => {
    top = 300;
    const view = render(<Turn runKey="r1" card={false} tick={1} />);
    // The member's wheel takes the turn out of view.
    top = -900;
    fireEvent.wheel(window);
    fireEvent.scroll(document);
    view.rerender(<Turn runKey="r1" card tick={2} />);
    expect(scrolled).toEqual([]);
    // A scroll the browser makes on its own, a while after the member's last wheel, changes nothing.
    now += 5000;
    top = 300;
    fireEvent.scroll(document);
    top = -900;
    view.rerender(<Turn runKey="r1" card tick={3} />);
    expect(scrolled).toEqual([]);
    // Scrolled back into view by the member: followed again.
    top = 300;
    fireEvent.keyDown(window, { key: "PageDown" });
    fireEvent.scroll(document);
    top = 2000;
    view.rerender(<Turn runKey="r1" card tick={4} />);
    expect(scrolled).toEqual(["agent-consent"]);
    // Away again, then the next turn: followed from its start.
    top = -900;
    fireEvent.wheel(window);
    fireEvent.scroll(document);
    view.rerender(<Turn runKey="r2" card={false} tick={5} />);
    expect(scrolled).toEqual(["agent-consent", "agent-live"]);
  });

  it("follows nothing without a turn, and a key typed in a field is not the member scrolling", () => {
    top = 2000;
    const view = render(<Turn runKey={null} card tick={1} />);
    expect(scrolled).toEqual([]);
    top = 300;
    view.rerender(<Turn runKey="r1" card tick={2} />);
    const field = document.body.appendChild(document.createElement("textarea"));
    top = -900;
    fireEvent.keyDown(field, { key: " " });
    fireEvent.scroll(document);
    view.rerender(<Turn runKey="r1" card tick={3} />);
    expect(scrolled).toEqual(["agent-consent"]);
    field.remove();
  });
});
