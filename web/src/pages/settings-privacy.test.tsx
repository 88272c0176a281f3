import { cleanup, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { flush, installBridge } from "../test/fake-bridge";
import { Privacy, texts } from "./SettingsPage";

const t = texts.en;

describe("the privacy card", () => {
  it("sets usage insights apart from the product analytics choice, as a part of the card", async () => {
    installBridge({ telemetry_status: () => ({ enabled: false, pending: 0, last_synced_rowid: null, last_synced_at: null, last_error: null }) });
    render(
      <LocaleProvider>
        <Privacy t={t} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    const part = screen.getByRole("heading", { name: t.usageInsights }).parentElement as HTMLElement;
    expect(part.classList.contains("card-part")).toBe(true);
    expect(part.contains(screen.getByRole("button", { name: t.turnOn }))).toBe(true);
    expect(part.contains(screen.getByRole("checkbox", { name: t.productAnalytics }))).toBe(false);
  });

  it.each([
    ["en", "batch dropped (HTTP 400)", /^The last batch of usage statistics was not sent\. Velmoria tries again/],
    ["es", "batch dropped (HTTP 400)", /^El último lote de estadísticas de uso no se envió\./],
    ["en", "runtime error: runtime returned 503: upstream", /^Velmoria's service is having trouble/],
    ["es", "runtime error: runtime returned 503: upstream", /^El servicio de Velmoria tiene problemas/],
  ] as const)("in %s shows the failed sending %s as a sentence, the back end's words only folded away", async (language, raw, sentence) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    try {
      installBridge({ telemetry_status: () => ({ enabled: true, pending: 3, last_synced_rowid: null, last_synced_at: null, last_error: raw }) });
      render(
        <LocaleProvider>
          <Privacy t={texts[language]} />
        </LocaleProvider>,
      );
      await act(() => flush(10));
      const shown = screen.getByTestId("usage-sync-failure");
      expect(shown.querySelector("p")?.textContent).toMatch(sentence);
      const folded = shown.querySelector("details");
      expect(folded?.open).toBe(false);
      expect(folded?.querySelector("code")?.textContent).toBe(raw);
      const outside = shown.cloneNode(true) as HTMLElement;
      outside.querySelector("details")?.remove();
      expect(outside.textContent).not.toContain(raw);
    } finally {
      cleanup();
      window.localStorage.clear();
    }
  });
});
