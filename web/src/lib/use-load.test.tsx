import { render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { LoadView } from "../pages/parts";
import { deferred, installBridge } from "../test/fake-bridge";
import { StorageKeys, writeStored } from "./storage";
import { SLOW_READ_MS, useLoad } from "./use-load";
import type { Result } from "./ipc";

function Reader({ read }: { read: () => Promise<Result<string, string>> }) {
  const load = useLoad(read, []);
  return <LoadView load={load}>{(text) => <p>{text}</p>}</LoadView>;
}

const SLOW = {
  en: "This is taking longer than usual. The workspace's service is answering slowly; it is still on its way.",
  es: "Esto está tardando más de lo habitual. El servicio de tu espacio responde despacio; sigue en camino.",
};

describe("a read that is slow but alive", () => {
  afterEach(() => vi.useRealTimers());

  it.each(["en", "es"] as const)("says so in %s once it takes longer than usual, and gives way to the answer", async (language) => {
    vi.useFakeTimers();
    installBridge({});
    writeStored(StorageKeys.localePreference, language);
    const answer = deferred<Result<string, string>>();
    render(
      <LocaleProvider>
        <Reader read={() => answer.promise} />
      </LocaleProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(SLOW_READ_MS - 100));
    expect(screen.queryByText(SLOW[language])).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByRole("status").textContent).toBe(SLOW[language]);
    await act(async () => {
      answer.resolve({ status: "ok", data: "The answer" });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByText("The answer")).toBeTruthy();
    expect(screen.queryByText(SLOW[language])).toBeNull();
  });

  it("never says it for a read that answers in time", async () => {
    vi.useFakeTimers();
    installBridge({});
    render(
      <LocaleProvider>
        <Reader read={async () => ({ status: "ok", data: "Quick" })} />
      </LocaleProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(SLOW_READ_MS * 2));
    expect(screen.getByText("Quick")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });
});
