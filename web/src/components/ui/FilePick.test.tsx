import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { FilePick } from "./FilePick";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

describe("FilePick", () => {
  it.each([
    ["en", "Choose a file", "No file chosen"],
    ["es", "Elegir un archivo", "Ningún archivo elegido"],
  ] as const)("in %s words its button and its empty state itself, is named by its label, and shows the picked file", (language, choose, none) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    const onChange = vi.fn();
    render(
      <LocaleProvider>
        <FilePick id="logo" label="Logo (light)" accept="image/*" onChange={onChange} />
      </LocaleProvider>,
    );
    const input = screen.getByLabelText("Logo (light)") as HTMLInputElement;
    expect(input.type).toBe("file");
    // Named by the field's label alone; the button's words are not read into its name.
    expect(input.getAttribute("aria-labelledby")).toBe(screen.getByText("Logo (light)").id);
    expect(screen.getByText(choose).getAttribute("for")).toBe("logo");
    expect(screen.getByText(none)).toBeTruthy();
    const file = new File(["x"], "mark.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [file] } });
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.getByText("mark.png")).toBeTruthy();
    expect(screen.queryByText(none)).toBeNull();
  });
});
