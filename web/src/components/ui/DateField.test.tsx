import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { DateField } from "./DateField";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

// A form holding one date field, as the desks' forms hold theirs.
function DayForm({ start, onSubmit }: { start: string; onSubmit: (day: string) => void }) {
  const [day, setDay] = useState(start);
  return (
    <form onSubmit={(e) => (e.preventDefault(), onSubmit(day))}>
      <DateField id="when" label="When" value={day} onChange={setDay} />
      <button type="submit">Save</button>
    </form>
  );
}

function renderIn(language: "en" | "es", start: string, onSubmit = vi.fn()) {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  render(
    <LocaleProvider>
      <DayForm start={start} onSubmit={onSubmit} />
    </LocaleProvider>,
  );
  return { input: screen.getByLabelText("When") as HTMLInputElement, onSubmit };
}

describe("DateField", () => {
  it.each([
    ["en", "03/10/2026", "01152027", "01/15/2027", "January 15, 2027"],
    ["es", "10/03/2026", "15012027", "15/01/2027", "15 de enero de 2027"],
  ] as const)("in %s shows the stored day, takes typed digits in the language's order and shows them back", (language, shown, typed, back, spelled) => {
    const { input, onSubmit } = renderIn(language, "2026-03-10");
    expect(input.type).toBe("text");
    expect(input.value).toBe(shown);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(input.value).toBe(back);
    expect(screen.getByText(spelled)).toBeTruthy();
    fireEvent.click(screen.getByText("Save"));
    expect(onSubmit).toHaveBeenCalledWith("2027-01-15");
  });

  it.each([
    ["en", "02302027", "That is not a date on the calendar. Type it as MM/DD/YYYY, for example with the numbers only."],
    ["es", "30022027", "Esa no es una fecha del calendario. Escríbela como DD/MM/AAAA, por ejemplo solo con los números."],
  ] as const)("in %s refuses a day that is not on the calendar where the member sees it, and the form is not sent", (language, typed, sentence) => {
    const { input, onSubmit } = renderIn(language, "2026-03-10");
    fireEvent.change(input, { target: { value: typed } });
    // Not said while the member is still typing.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(input.validity.valid).toBe(false);
    fireEvent.blur(input);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    // The text stays as typed: nothing is swapped for another day.
    expect(input.value).toBe(typed);
    fireEvent.click(screen.getByText("Save"));
    expect(onSubmit).not.toHaveBeenCalled();
    // Put right, the refusal goes.
    fireEvent.change(input, { target: { value: "2027-01-15" } });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(input.validity.valid).toBe(true);
  });

  it("says its refusal when the form is sent straight from the field, and takes the focus", () => {
    const { input, onSubmit } = renderIn("en", "");
    fireEvent.change(input, { target: { value: "13/40/2027" } });
    fireEvent.click(screen.getByText("Save"));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toContain("MM/DD/YYYY");
    expect(document.activeElement).toBe(input);
  });

  it("selects its day when entered, so a day typed then replaces it whole", () => {
    const { input } = renderIn("en", "2026-03-10");
    fireEvent.mouseDown(input);
    fireEvent.focus(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "03/10/2026".length]);
    // The click's own release does not put the caret back.
    expect(fireEvent.mouseUp(input)).toBe(false);
    expect(fireEvent.mouseUp(input)).toBe(true);
  });

  it("keeps an empty field empty and hands on no day when the text is cleared", () => {
    const { input, onSubmit } = renderIn("en", "");
    expect(input.value).toBe("");
    expect(input.placeholder).toBe("MM/DD/YYYY");
    fireEvent.change(input, { target: { value: "01152027" } });
    fireEvent.change(input, { target: { value: "" } });
    fireEvent.blur(input);
    expect(input.value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByText("Save"));
    expect(onSubmit).toHaveBeenCalledWith("");
  });
  it.each([
    ["en", "12/31/99", "12/31/1999", "December 31, 1999"],
    ["es", "31/12/99", "31/12/1999", "31 de diciembre de 1999"],
  ] as const)("in %s reads a two-digit year around today and says the day it read", (language, typed, back, spelled) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2027, 0, 1));
    try {
      const { input, onSubmit } = renderIn(language, "");
      fireEvent.change(input, { target: { value: typed } });
      expect(screen.getByText(spelled)).toBeTruthy();
      fireEvent.blur(input);
      expect(input.value).toBe(back);
      fireEvent.click(screen.getByText("Save"));
      expect(onSubmit).toHaveBeenCalledWith("1999-12-31");
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["en", "12/31/0999", "The year 0999 is out of range: type a year from 1000 to 9999, as MM/DD/YYYY."],
    ["es", "31/12/0999", "El año 0999 está fuera de rango: escribe un año entre 1000 y 9999, como DD/MM/AAAA."],
  ] as const)("in %s says a year before 1000 is out of range, and the form is not sent", (language, typed, sentence) => {
    const { input, onSubmit } = renderIn(language, "");
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(input.validity.valid).toBe(false);
    fireEvent.click(screen.getByText("Save"));
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
