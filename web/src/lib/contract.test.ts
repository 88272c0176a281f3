import { describe, expect, it } from "vitest";
import { inDesktopShell, invoke, listen } from "../bridge";
import { commands } from "../generated/commands";
import { installBridge } from "../test/fake-bridge";
import { call, IpcError, unwrap } from "./ipc";

describe("the bridge", () => {
  it("is absent outside the desktop shell: invoke rejects with an Error and listen does nothing", async () => {
    expect(inDesktopShell()).toBe(false);
    await expect(invoke("peek_pending_deep_link_nav")).rejects.toBeInstanceOf(Error);
    expect(() => listen("app:navigate", () => {})()).not.toThrow();
  });

  it("sends no payload when a command takes no arguments, and the arguments unchanged otherwise", async () => {
    const bridge = installBridge({ peek_pending_deep_link_nav: () => null, open_external_url: () => null });
    expect(inDesktopShell()).toBe(true);
    await commands.peekPendingDeepLinkNav();
    await commands.openExternalUrl("https://example.org/x");
    expect(bridge.calls).toEqual([
      { cmd: "peek_pending_deep_link_nav", args: undefined, argCount: 0 },
      { cmd: "open_external_url", args: { url: "https://example.org/x" }, argCount: 1 },
    ]);
  });

  it("delivers events to listeners until they unsubscribe", () => {
    const bridge = installBridge();
    const seen: unknown[] = [];
    const stop = listen("app:navigate", (p) => seen.push(p));
    bridge.emit("app:navigate", { path: "/a" });
    stop();
    bridge.emit("app:navigate", { path: "/b" });
    expect(seen).toEqual([{ path: "/a" }]);
  });
});

describe("command results", () => {
  it("turn the back end's rejection into an error result and rethrow a script error", async () => {
    installBridge({
      refused: () => {
        throw "tenant not found";
      },
      broken: () => {
        throw new TypeError("bridge fault");
      },
      fine: () => ({ ok: 1 }),
    });
    expect(await call("fine")).toEqual({ status: "ok", data: { ok: 1 } });
    expect(await call("refused")).toEqual({ status: "error", error: "tenant not found" });
    expect(await call("missing")).toEqual({ status: "error", error: "Command missing not found" });
    await expect(call("broken")).rejects.toBeInstanceOf(TypeError);
  });

  it("unwrap answers the data of an ok result and throws an IpcError with the text otherwise", () => {
    expect(unwrap({ status: "ok", data: 7 })).toBe(7);
    let thrown: unknown;
    try {
      unwrap({ status: "error", error: "runtime error: unreachable" });
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(IpcError);
    expect((thrown as Error).name).toBe("IpcError");
    expect((thrown as Error).message).toBe("runtime error: unreachable");
  });

  it("the generated client follows the same rules", async () => {
    installBridge({
      acknowledge_pending_deep_link_nav: () => {
        throw "stale generation";
      },
    });
    expect(await commands.acknowledgePendingDeepLinkNav("3")).toEqual({ status: "error", error: "stale generation" });
  });
});
