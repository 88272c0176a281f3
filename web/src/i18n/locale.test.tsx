import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { STORAGE_PREFIX } from "../lib/storage";
import { common } from "./common";
import { LocaleProvider, resolveLanguage, useLocale, useTexts, type LocalePreference } from "./locale";

describe("the language", () => {
  it.each<[LocalePreference, string | undefined, "en" | "es"]>([
    ["es", "en-US", "es"],
    ["en", "es-ES", "en"],
    ["system", "es-CO", "es"],
    ["system", "ES", "es"],
    ["system", "en-GB", "en"],
    ["system", "fr-FR", "en"],
    ["system", undefined, "en"],
  ])("preference %s on a %s system speaks %s", (preference, system, expected) => {
    expect(resolveLanguage(preference, system)).toBe(expected);
  });

  function Greeting() {
    const t = useTexts(common);
    return <p>{t.tryAgain}</p>;
  }

  it("follows the stored preference over the webview's language", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
    window.localStorage.setItem(`${STORAGE_PREFIX}locale-preference`, '"es"');
    render(
      <LocaleProvider>
        <Greeting />
      </LocaleProvider>,
    );
    expect(screen.getByText("Intentar de nuevo")).toBeTruthy();
  });

  it("follows a Spanish webview when the preference is the system's", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("es-CO");
    render(
      <LocaleProvider>
        <Greeting />
      </LocaleProvider>,
    );
    expect(screen.getByText("Intentar de nuevo")).toBeTruthy();
  });

  it("sets the document's language at once, and again the moment the member chooses another", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
    window.localStorage.removeItem(`${STORAGE_PREFIX}locale-preference`);
    document.documentElement.lang = "fr";
    function Chooser() {
      const { setPreference } = useLocale();
      return <button onClick={() => setPreference("es")}>es</button>;
    }
    render(
      <LocaleProvider>
        <Chooser />
      </LocaleProvider>,
    );
    expect(document.documentElement.lang).toBe("en");
    act(() => screen.getByText("es").click());
    expect(document.documentElement.lang).toBe("es");
  });

  it("refuses to be read outside its provider", () => {
    function Orphan() {
      useLocale();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Orphan />)).toThrow("useLocale() called outside <LocaleProvider>");
  });
});
