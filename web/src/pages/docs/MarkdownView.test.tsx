import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { MarkdownView } from "./MarkdownView";

function show(text: string) {
  const bridge = installBridge({ open_external_url: () => null });
  const { container } = render(
    <LocaleProvider>
      <MarkdownView text={text} />
    </LocaleProvider>,
  );
  return { bridge, container };
}

describe("a Markdown preview", () => {
  it("opens web addresses in the browser through the back end, never by navigating", async () => {
    const { bridge } = show("[site](https://example.org/a?b=1) and [plain](http://example.org/)");
    const link = screen.getByRole("link", { name: "site" });
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => {
      link.dispatchEvent(event);
      await flush(5);
    });
    expect(event.defaultPrevented).toBe(true);
    fireEvent.click(screen.getByRole("link", { name: "plain" }));
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://example.org/a?b=1" }, { url: "http://example.org/" }]);
  });

  it.each([
    ["a script address", "[x](javascript:alert(1))"],
    ["a local file", "[x](file:///etc/passwd)"],
    ["a path into the vault", "[x](../secret.md)"],
    ["a mail address", "[x](mailto:a@b.c)"],
    ["an app link", "[x](velmoria-studio://settings)"],
    ["a data address", "[x](data:text/html,<b>hi</b>)"],
  ])("leaves %s as text that opens nothing", async (_name, text) => {
    const { bridge, container } = show(text);
    expect(screen.queryByRole("link")).toBeNull();
    fireEvent.click(screen.getByText("x"));
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([]);
    expect(container.querySelector("a")).toBeNull();
  });

  it("drops raw HTML and never fetches images", () => {
    const { container } = show('before <img src="https://tracker.example/p.gif" onerror="alert(1)"> <script>alert(2)</script>\n\n![chart](https://tracker.example/c.png)');
    expect(container.querySelector("img, script")).toBeNull();
    expect(container.innerHTML).not.toMatch(/<script|onerror|tracker/);
    expect(screen.getByText("[chart]")).toBeTruthy();
  });

  it("renders the reader's headings, lists, emphasis and pipe tables", () => {
    const { container } = show("# Plan\n\n- one\n- **two**\n\n| Name | Value |\n| --- | --- |\n| pens | 3 |\n");
    expect(screen.getByRole("heading", { level: 1, name: "Plan" })).toBeTruthy();
    expect(container.querySelector("li strong")?.textContent).toBe("two");
    expect(Array.from(container.querySelectorAll("td")).map((td) => td.textContent)).toEqual(["pens", "3"]);
  });
});
