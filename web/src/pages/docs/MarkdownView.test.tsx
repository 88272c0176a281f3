import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { MarkdownView } from "./MarkdownView";

function show(text: string, rawHtml?: "drop" | "text") {
  const bridge = installBridge({ open_external_url: () => null });
  const { container } = render(
    <LocaleProvider>
      <MarkdownView text={text} rawHtml={rawHtml} />
    </LocaleProvider>,
  );
  return { bridge, container };
}

describe("a Markdown preview", () => {
  it("opens secure web addresses in the browser through the back end, never by navigating", async () => {
    const { bridge } = show("[site](https://example.org/a?b=1) and [other](https://example.org/)");
    const link = screen.getByRole("link", { name: "site" });
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => {
      link.dispatchEvent(event);
      await flush(5);
    });
    expect(event.defaultPrevented).toBe(true);
    fireEvent.click(screen.getByRole("link", { name: "other" }));
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://example.org/a?b=1" }, { url: "https://example.org/" }]);
  });

  it("shows a plain http:// address as text that says it is not secure", async () => {
    const { bridge } = show("[plain](http://example.org/) and <http://example.org/auto>");
    expect(screen.queryByRole("link")).toBeNull();
    const plain = screen.getByText("plain");
    expect(plain.getAttribute("title")).toMatch(/not secure \(http:\/\/\)/);
    expect(screen.getByText("http://example.org/auto").getAttribute("title")).toBe(plain.getAttribute("title"));
    fireEvent.click(plain);
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([]);
  });

  it("says why a link does not open to the keyboard too: its text takes focus and names its note", () => {
    show("[plain](http://example.org/) and [x](file:///etc/passwd)");
    for (const [text, note] of [
      ["plain", /^This address is not secure \(http:\/\/\)/],
      ["x", /^Only secure web addresses/],
    ] as const) {
      const shown = screen.getByText(text);
      expect(shown.tabIndex).toBe(0);
      shown.focus();
      expect(document.activeElement).toBe(shown);
      const described = document.getElementById(shown.getAttribute("aria-describedby") ?? "");
      expect(described?.textContent).toMatch(note);
      expect(described?.getAttribute("role")).toBe("note");
    }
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
    expect(screen.getByText("x").getAttribute("title")).toMatch(/^Only secure web addresses/);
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

// Elements no answer may bring to life: markup, handlers, anything that fetches or submits.
const LIVE = "form, button, input, script, img, details, summary, kbd, iframe, [onerror], [onclick]";

describe("an answer that writes HTML", () => {
  it.each([
    [
      "a sign-in form in prose",
      'A sign-in form is just <form action="/login"><button>Sign in</button></form> in the page; the browser posts it to /login.',
      'A sign-in form is just <form action="/login"><button>Sign in</button></form> in the page; the browser posts it to /login.',
    ],
    ["a button in a sentence", "Press <button type=\"submit\">Send</button> to post it.", 'Press <button type="submit">Send</button> to post it.'],
    ["a script in a sentence", "Never paste <script>alert(1)</script> into a page.", "Never paste <script>alert(1)</script> into a page."],
    ["an image with a handler", 'The attack is <img src="x" onerror="alert(1)"> in a comment.', 'The attack is <img src="x" onerror="alert(1)"> in a comment.'],
    ["an inline key", "Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to save.", "Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to save."],
  ])("shows %s inline as its text", (_what, answer, words) => {
    const { container } = show(answer, "text");
    expect(container.querySelector(LIVE)).toBeNull();
    expect(container.querySelector("p")?.textContent).toBe(words);
  });

  it.each([
    ["a form block", '<form action="/login">\n  <input name="email">\n  <button>Sign in</button>\n</form>', ['<form action="/login">', '<input name="email">', "<button>Sign in</button>", "</form>"]],
    ["a script block", "<script>\nfetch('/steal')\n</script>", ["<script>", "fetch('/steal')", "</script>"]],
    ["a details block", "<details>\n<summary>More</summary>\nThe rest.\n</details>", ["<details>", "<summary>More</summary>", "</details>"]],
  ])("shows %s as code, every line of it", (_what, answer, lines) => {
    const { container } = show(`Here it is:\n\n${answer}\n\nThat is all.`, "text");
    expect(container.querySelector(LIVE)).toBeNull();
    const code = container.querySelector("pre code")?.textContent ?? "";
    for (const line of lines) expect(code).toContain(line);
    expect(container.textContent).toContain("That is all.");
  });

  it("keeps HTML inside list items, quotes and table cells as text", () => {
    const { container } = show("- wrap it in <mark>this</mark>\n\n> use <u>that</u>\n\n| tag | use |\n| --- | --- |\n| <b>bold</b> | emphasis |\n", "text");
    expect(container.querySelector("mark, u, b")).toBeNull();
    expect(container.querySelector("li")?.textContent).toBe("wrap it in <mark>this</mark>");
    expect(container.querySelector("blockquote")?.textContent?.trim()).toBe("use <u>that</u>");
    expect(container.querySelector("td")?.textContent).toBe("<b>bold</b>");
  });

  it("still renders ordinary Markdown around it, and code stays code", () => {
    const { container } = show("## Steps\n\n1. **Open** the page with `<form>` in it\n2. see [the guide](https://example.org)\n\n```html\n<form></form>\n```\n", "text");
    expect(screen.getByRole("heading", { level: 2, name: "Steps" })).toBeTruthy();
    expect(container.querySelector("li strong")?.textContent).toBe("Open");
    expect(container.querySelector("li code")?.textContent).toBe("<form>");
    expect(screen.getByRole("link", { name: "the guide" })).toBeTruthy();
    expect(container.querySelector("pre code")?.textContent).toBe("<form></form>\n");
    expect(container.querySelector("form")).toBeNull();
  });

  it("a document's preview still leaves raw HTML out", () => {
    const { container } = show("Before <kbd>Ctrl</kbd> after.");
    expect(container.querySelector("kbd")).toBeNull();
    expect(container.textContent).toBe("Before Ctrl after.");
  });
});
