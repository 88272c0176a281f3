import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { SectionPanes } from "./SectionPanes";

const shown = (text: string) => !screen.getByText(text).closest("[role=tabpanel]")?.hasAttribute("hidden");

const parts = [
  { key: "one", title: "First", anchor: "part-one", content: <section id="part-one"><label>Note<input /></label></section> },
  { key: "two", title: "Second", anchor: "part-two", content: <section id="part-two"><div id="deep-card">Card</div></section> },
];

describe("a page shown one part at a time", () => {
  afterEach(() => window.history.replaceState(null, "", "/"));

  it("keeps what was typed in a part while another is shown", () => {
    render(<SectionPanes parts={parts} label="Parts" />);
    fireEvent.change(screen.getByRole("textbox", { name: "Note" }), { target: { value: "half a thought" } });
    fireEvent.click(screen.getByRole("tab", { name: "Second" }));
    expect(screen.queryByRole("textbox", { name: "Note" })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "First" }));
    expect((screen.getByRole("textbox", { name: "Note" }) as HTMLInputElement).value).toBe("half a thought");
  });

  it("follows a link to a card of another part while the page is open", () => {
    render(<SectionPanes parts={parts} label="Parts" />);
    expect(shown("Card")).toBe(false);
    act(() => {
      window.history.replaceState(null, "", "/#deep-card");
      window.dispatchEvent(new HashChangeEvent("hashchange"));
    });
    expect(shown("Card")).toBe(true);
    expect(screen.getByRole("tab", { name: "Second" }).getAttribute("aria-selected")).toBe("true");
  });
});
