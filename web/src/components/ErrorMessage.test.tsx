import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { STORAGE_PREFIX, StorageKeys } from "../lib/storage";
import { FailureText } from "./FailureText";
import { ErrorMessage } from "./ui";

function show(node: React.ReactNode, language: "en" | "es") {
  window.localStorage.setItem(STORAGE_PREFIX + StorageKeys.localePreference, JSON.stringify(language));
  render(<LocaleProvider>{node}</LocaleProvider>);
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

describe("a failure on a page", () => {
  it.each([
    ["en", "personal_access:v1:unlock", /^Your private workspace is locked/, "personal_access:v1:unlock"],
    ["es", "runtime error: runtime returned 503: upstream", /^El servicio de Velmoria tiene problemas/, "runtime error: runtime returned 503: upstream"],
    ["en", "The calendar could not be read.", /^The calendar could not be read\.$/, null],
  ] as const)("in %s, %s reads as its sentence, the raw text only in the details", (language, raw, sentence, details) => {
    show(<ErrorMessage text={raw} onRetry={() => {}} retryLabel="Retry" />, language);
    const alert = screen.getByRole("alert");
    expect(alert.querySelector("p")?.textContent).toMatch(sentence);
    const folded = alert.querySelector("details");
    expect(folded?.open ?? null).toBe(details === null ? null : false);
    expect(folded?.querySelector("code")?.textContent ?? null).toBe(details);
  });

  it("inline, shows only the sentence", () => {
    show(<p role="alert"><FailureText text="mcp error: mcp transport: failed to spawn `nope`: No such file" /></p>, "es");
    expect(screen.getByRole("alert").textContent).toMatch(/^No se pudo iniciar el programa del servidor de herramientas/);
  });
});
