import { render, screen } from "@testing-library/react";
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
});
