import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge, type FakeBridge } from "../test/fake-bridge";
import { RouterProvider, useRouter } from "./router";

// Where the page says it is, so a test sees a route taken in place.
function Where() {
  return <p data-testid="where">{useRouter().location.pathname}</p>;
}

let bridge: FakeBridge;

beforeEach(() => {
  window.history.replaceState(null, "", "/brain/");
  bridge = installBridge({ open_external_url: () => null });
});

afterEach(() => cleanup());

function mount() {
  render(
    <RouterProvider>
      <Where />
      <a href="https://example.org/post/7">post</a>
      <a href="https://example.org/source" target="_blank" rel="noopener noreferrer">
        <span>citation</span>
      </a>
      <a href="/connect/">connect</a>
      <a href="/wishes/" target="_blank">wishes</a>
      <a href="mailto:ana@example.org">mail</a>
      <a href="https://example.org/own" onClick={(e) => e.preventDefault()}>handled</a>
    </RouterProvider>,
  );
}

const flush = () => act(async () => void (await Promise.resolve()));

describe("link clicks", () => {
  it.each([
    ["a plain click", "post", {}, "https://example.org/post/7"],
    ["a click inside a new-window link", "citation", {}, "https://example.org/source"],
    ["a Ctrl-click", "post", { ctrlKey: true }, "https://example.org/post/7"],
  ] as const)("%s on another origin's address opens it in the member's browser and the page stays", async (_what, text, keys, url) => {
    mount();
    const click = fireEvent.click(screen.getByText(text), keys);
    await flush();
    expect(click).toBe(false);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url }]);
    expect(window.location.pathname).toBe("/brain/");
  });

  it("a middle click on another origin's address opens it once, in the browser", async () => {
    mount();
    expect(fireEvent(screen.getByText("post"), new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }))).toBe(false);
    await flush();
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://example.org/post/7" }]);
  });

  it.each([
    ["a plain click", "connect", "click", { button: 0 }, "/connect"],
    ["a Ctrl-click", "connect", "click", { button: 0, ctrlKey: true }, "/connect"],
    ["a Shift-click", "connect", "click", { button: 0, shiftKey: true }, "/connect"],
    ["a middle click", "connect", "auxclick", { button: 1 }, "/connect"],
    ["a click on a new-window link", "wishes", "click", { button: 0 }, "/wishes"],
  ] as const)("%s on a link into the interface routes in place", (_what, text, type, init, path) => {
    mount();
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    act(() => void fireEvent(screen.getByText(text), event));
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByTestId("where").textContent).toBe(path);
    expect(bridge.callsOf("open_external_url")).toEqual([]);
  });

  it.each([
    ["an address the engine hands on (mailto:)", "mail", "click", 0],
    ["a link whose own handler took the click", "handled", "click", 0],
    ["a right-button auxclick", "post", "auxclick", 2],
  ] as const)("leaves alone %s", async (_what, text, type, button) => {
    mount();
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, button });
    const before = document.querySelector("[data-testid=where]")?.textContent;
    fireEvent(screen.getByText(text), event);
    await flush();
    expect(bridge.callsOf("open_external_url")).toEqual([]);
    expect(screen.getByTestId("where").textContent).toBe(before);
  });
});
