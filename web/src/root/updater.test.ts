import { describe, expect, it, vi } from "vitest";
import { CHECK_TIMEOUT_MS, downloadPercent, UpdateChecker, type ShellUpdate, type ShellUpdater } from "./updater";
import { deferred } from "../test/fake-bridge";

function harness(check: () => Promise<ShellUpdate | null>) {
  const timers: { fn: () => void; ms: number }[] = [];
  let now = 0;
  const onUpdate = vi.fn();
  const onNewVersion = vi.fn();
  const warn = vi.fn();
  const updater: ShellUpdater = { check: vi.fn(check), relaunch: async () => {} };
  const checker = new UpdateChecker(updater, {
    now: () => now,
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    clearTimer: () => {},
    onUpdate,
    onNewVersion,
    warn,
  });
  return { checker, updater, timers, onUpdate, onNewVersion, warn, advance: (ms: number) => (now += ms) };
}

const update = (version: string): ShellUpdate => ({ version, currentVersion: "1.0.0", downloadAndInstall: async () => {} });

describe("the update check", () => {
  it("runs one check at a time", async () => {
    const answer = deferred<ShellUpdate | null>();
    const h = harness(() => answer.promise);
    const first = h.checker.check();
    await h.checker.check();
    expect(h.updater.check).toHaveBeenCalledTimes(1);
    answer.resolve(update("1.1.0"));
    await first;
    expect(h.onUpdate).toHaveBeenCalledWith(expect.objectContaining({ version: "1.1.0" }));
  });

  it("abandons a check that outlasts its 30 second bound", async () => {
    const h = harness(() => new Promise(() => {}));
    const running = h.checker.check();
    expect(h.timers[0].ms).toBe(CHECK_TIMEOUT_MS);
    h.timers[0].fn();
    await running;
    expect(h.warn).toHaveBeenCalledWith("updater check timed out after 30000ms");
    expect(h.onUpdate).not.toHaveBeenCalled();
    expect(h.checker.isRunning()).toBe(false);
  });

  it("announces each new version once", async () => {
    const h = harness(async () => update("2.0.0"));
    await h.checker.check();
    await h.checker.check();
    expect(h.onNewVersion).toHaveBeenCalledTimes(1);
  });

  it("checks on focus only when the last check is at least five minutes old, and never during an install", async () => {
    const h = harness(async () => null);
    await h.checker.check();
    h.advance(299_999);
    await h.checker.checkIfStale();
    expect(h.updater.check).toHaveBeenCalledTimes(1);
    h.advance(1);
    await h.checker.checkIfStale();
    expect(h.updater.check).toHaveBeenCalledTimes(2);
    h.checker.beginInstall();
    h.advance(600_000);
    await h.checker.check();
    expect(h.updater.check).toHaveBeenCalledTimes(2);
  });

  it.each([
    [0, 1000, 0],
    [505, 1000, 50],
    [1000, 1000, 99],
    [10, null, null],
  ])("%s of %s bytes reads %s percent", (done, total, expected) => {
    expect(downloadPercent(done, total)).toBe(expected);
  });
});
