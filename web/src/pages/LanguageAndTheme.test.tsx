import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { LocaleProvider, useTexts } from "../i18n/locale";
import { ThemeProvider } from "../i18n/theme";
import { StorageKeys, writeStored } from "../lib/storage";
import { installBridge } from "../test/fake-bridge";
import { LanguageAndTheme, texts } from "./SettingsPage";

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

function Section() {
  return <LanguageAndTheme t={useTexts(texts)} />;
}

describe("language and theme in Settings", () => {
  it("picks the theme from the styled list, in the member's language, and keeps the language a native select", async () => {
    writeStored(StorageKeys.localePreference, "es");
    render(
      <LocaleProvider>
        <ThemeProvider>
          <Section />
        </ThemeProvider>
      </LocaleProvider>,
    );
    // Browser flows switch the language with selectOption, which needs a native select.
    expect(screen.getByLabelText("Idioma").tagName).toBe("SELECT");

    const theme = screen.getByRole("combobox", { name: "Tema" });
    expect(theme.textContent).toBe("El del sistema");
    await act(async () => fireEvent.keyDown(theme, { key: "Enter" }));
    await act(async () => fireEvent.click(screen.getByRole("option", { name: "Oscuro" })));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(screen.getByRole("combobox", { name: "Tema" }).textContent).toBe("Oscuro");
  });

  it("says, in the window, what follows a new language only at the next start, once one is chosen", () => {
    installBridge();
    writeStored(StorageKeys.localePreference, "en");
    render(
      <LocaleProvider>
        <ThemeProvider>
          <Section />
        </ThemeProvider>
      </LocaleProvider>,
    );
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "es" } });
    expect(screen.getByRole("status").textContent).toMatch(/^Las páginas, su menú y las preguntas de la ventana ya lo hablan; .*la próxima vez que se abra Velmoria Studio\.$/);
  });
});
