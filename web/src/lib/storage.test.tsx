import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { isOneOf, readStored, removeStored, STORAGE_PREFIX, StorageKeys, useStoredValue, writeStored } from "./storage";

describe("the storage module", () => {
  afterEach(() => vi.restoreAllMocks());

  it("prefixes keys and writes JSON", () => {
    expect(writeStored(StorageKeys.displayName, "Ada")).toBe(true);
    expect(window.localStorage.getItem(`${STORAGE_PREFIX}display-name`)).toBe('"Ada"');
    expect(readStored(StorageKeys.displayName, "")).toBe("Ada");
    expect(StorageKeys.toolGrants("t1")).toBe("toolGrants.t1");
    expect(removeStored(StorageKeys.displayName)).toBe(true);
    expect(readStored(StorageKeys.displayName, "none")).toBe("none");
  });

  it.each([
    ["missing", null],
    ["unparsable", "{not json"],
    ["refused by the check", '"klingon"'],
  ])("reads a %s value as the default", (_case, raw) => {
    if (raw !== null) window.localStorage.setItem(`${STORAGE_PREFIX}locale-preference`, raw);
    expect(readStored(StorageKeys.localePreference, "system", isOneOf(["system", "en", "es"] as const))).toBe("system");
  });

  it("swallows storage failures: reads give the default, writes and removals report false", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readStored(StorageKeys.themePreference, "system")).toBe("system");
    expect(writeStored(StorageKeys.themePreference, "dark")).toBe(false);
    expect(removeStored(StorageKeys.themePreference)).toBe(false);
  });

  it("the hook renders the default first and the stored value after mount", async () => {
    writeStored(StorageKeys.displayName, "Grace");
    const renders: string[] = [];
    function Probe() {
      const [name, setName] = useStoredValue(StorageKeys.displayName, "(default)");
      renders.push(name);
      return (
        <button type="button" onClick={() => setName("Linus")}>
          {name}
        </button>
      );
    }
    render(<Probe />);
    expect(renders[0]).toBe("(default)");
    expect(screen.getByRole("button").textContent).toBe("Grace");
    await act(async () => screen.getByRole("button").click());
    expect(readStored(StorageKeys.displayName, "")).toBe("Linus");
  });
});
