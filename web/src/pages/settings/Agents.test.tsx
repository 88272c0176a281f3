import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AgentsSection } from "./Agents";

async function open(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <AgentsSection />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

const toggle = () => screen.getByRole("switch", { name: "Run sessions on your own Claude Code and Codex" }) as HTMLInputElement;
const status = () => screen.getByRole("status").textContent;
const OFF = "Off. Sessions use Velmoria's own agent.";
const ON = "On. Sessions may use your own Claude Code and Codex.";

describe("the Agents card in settings", () => {
  it.each([
    [false, OFF],
    [true, ON],
  ])("shows the stored setting %s", async (stored, sentence) => {
    const bridge = await open({ claude_code_engine_get: () => stored });
    expect(bridge.callsOf("claude_code_engine_get")).toHaveLength(1);
    expect(toggle().checked).toBe(stored);
    expect(toggle().disabled).toBe(false);
    expect(status()).toBe(sentence);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("holds the switch while a change is written, then shows what was stored", async () => {
    const answers = [deferred<null>(), deferred<null>()];
    let stored = false;
    const bridge = await open({
      claude_code_engine_get: () => stored,
      claude_code_engine_set: (args) => {
        stored = (args as { enabled: boolean }).enabled;
        return answers[bridge.callsOf("claude_code_engine_set").length - 1].promise;
      },
    });

    fireEvent.click(toggle());
    await act(() => flush(5));
    expect(toggle().checked).toBe(true);
    expect(toggle().disabled).toBe(true);
    expect(toggle().getAttribute("aria-busy")).toBe("true");
    expect(status()).toBe("Saving…");
    // A second click while the first is written sends nothing more.
    fireEvent.click(toggle());
    expect(bridge.callsOf("claude_code_engine_set")).toEqual([{ enabled: true }]);

    await act(async () => {
      answers[0].resolve(null);
      await flush(5);
    });
    expect(toggle().checked).toBe(true);
    expect(toggle().disabled).toBe(false);
    expect(status()).toBe(ON);

    fireEvent.click(toggle());
    await act(async () => {
      answers[1].resolve(null);
      await flush(5);
    });
    expect(bridge.callsOf("claude_code_engine_set")).toEqual([{ enabled: true }, { enabled: false }]);
    expect(toggle().checked).toBe(false);
    expect(status()).toBe(OFF);
  });

  it.each<[string, Handler, string]>([
    [
      "a failed write",
      () => {
        throw "io error: rename claude-code-engine.json.tmp: Permission denied";
      },
      "This was not changed: io error: rename claude-code-engine.json.tmp: Permission denied",
    ],
    [
      "no data folder",
      () => {
        throw "io error: no app data dir";
      },
      "This was not changed: This computer has no application data folder, so the setting cannot be kept.",
    ],
    [
      "a build without the command",
      () => {
        throw "Command claude_code_engine_set not found";
      },
      "This part of Velmoria is not ready in this version yet. It arrives with a later update.",
    ],
    [
      "a broken bridge",
      () => {
        throw new Error("bridge closed");
      },
      "This was not changed: bridge closed",
    ],
  ])("goes back to the stored value and says why after %s", async (_label, set, sentence) => {
    await open({ claude_code_engine_get: () => false, claude_code_engine_set: set });
    fireEvent.click(toggle());
    await act(() => flush(10));
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(toggle().checked).toBe(false);
    expect(toggle().disabled).toBe(false);
    expect(status()).toBe(OFF);
  });

  it("clears the last failure when a later change is written", async () => {
    let fail = true;
    await open({
      claude_code_engine_get: () => false,
      claude_code_engine_set: () => {
        if (fail) throw "io error: disk full";
        return null;
      },
    });
    fireEvent.click(toggle());
    await act(() => flush(10));
    expect(screen.getByRole("alert")).toBeTruthy();
    fail = false;
    fireEvent.click(toggle());
    await act(() => flush(10));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(toggle().checked).toBe(true);
  });

  it("offers a retry when the setting cannot be read, and names a missing data folder plainly", async () => {
    let attempts = 0;
    const bridge = await open({
      claude_code_engine_get: () => {
        attempts += 1;
        if (attempts === 1) throw "io error: no app data dir";
        return true;
      },
    });
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain("This computer has no application data folder, so the setting cannot be kept.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(() => flush(10));
    expect(bridge.callsOf("claude_code_engine_get")).toHaveLength(2);
    expect(toggle().checked).toBe(true);
  });
});
