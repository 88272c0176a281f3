import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { App } from "../App";
import { readStored, StorageKeys } from "../lib/storage";
import { flush, installBridge, type Handler } from "../test/fake-bridge";

async function frontDoor(handlers: Record<string, Handler>) {
  window.history.replaceState(null, "", "/onboarding/sign-in/");
  const bridge = installBridge({
    peek_pending_deep_link_nav: () => null,
    auth_route_report: () => null,
    open_external_url: () => null,
    personal_reconnect_begin: () => ({ authorize_url: "https://idp.example/authorize?r=1", state: "r1" }),
    ...handlers,
  });
  render(<App />);
  await screen.findByText("Welcome to Velmoria");
  await act(() => flush(10));
  return bridge;
}

async function reconnect() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Reconnect in your browser" }));
    await flush(10);
  });
}

describe("the sign-in door's reconnect offer", () => {
  it.each<[string, Handler]>([
    ["nothing to reconnect", () => null],
    [
      "the hint could not be read",
      () => {
        throw "runtime error: personal reconnect hint worker failed";
      },
    ],
  ])("is absent when %s", async (_case, hint) => {
    await frontDoor({ personal_reconnect_hint: hint });
    expect(screen.queryByRole("heading", { name: /^Reconnect / })).toBeNull();
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByText(/worker failed/)).toBeNull();
  });

  it("reconnects the named brain and opens it", async () => {
    const bridge = await frontDoor({
      personal_reconnect_hint: () => ({ tenant_id: "p7", label: "My Brain" }),
      tenant_switch: () => ({ tenant_id: "p7" }),
    });
    expect(screen.getByRole("heading", { name: "Reconnect Private" })).toBeTruthy();
    await reconnect();
    expect(bridge.callsOf("personal_reconnect_begin")).toHaveLength(1);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://idp.example/authorize?r=1" }]);
    await act(async () => {
      bridge.emit("auth:personal-provisioned", { tenant_id: "p7", user_id: "u" });
      await flush(10);
    });
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "p7" }]);
    expect(readStored(StorageKeys.activeScopeId, null)).toBe("p7");
    expect(window.location.pathname).toBe("/");
  });

  it("stays at the door with a sentence when the reconnected brain cannot be opened", async () => {
    const bridge = await frontDoor({
      personal_reconnect_hint: () => ({ tenant_id: "p7", label: "My Brain" }),
      tenant_switch: () => ({ tenant_id: "somewhere-else" }),
    });
    await reconnect();
    await act(async () => {
      bridge.emit("auth:personal-provisioned", { tenant_id: "p7" });
      await flush(10);
    });
    expect(window.location.pathname).toBe("/onboarding/sign-in/");
    expect(screen.getByText("We could not open your private workspace. Try again.")).toBeTruthy();
  });

  it.each<[string, Handler, string]>([
    [
      "a begin that cannot start",
      () => {
        throw "runtime error: WorkOS HTTP error: no client id configured";
      },
      "Could not start the sign-in. Please try again.",
    ],
    [
      "a browser that does not open",
      () => ({ authorize_url: "https://idp.example/a", state: "r1" }),
      "We could not open your browser. Make sure your computer has a default browser set, then try again.",
    ],
  ])("tells %s with a retry", async (_case, begin, sentence) => {
    await frontDoor({
      personal_reconnect_hint: () => ({ tenant_id: "p7", label: "My Brain" }),
      personal_reconnect_begin: begin,
      open_external_url: () => {
        throw "refused";
      },
    });
    await reconnect();
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.queryByText(/WorkOS|runtime error/)).toBeNull();
    expect(screen.getAllByRole("button", { name: "Try again" }).length).toBeGreaterThan(0);
  });

  it("a credential failure of the callback is told in a sentence", async () => {
    const bridge = await frontDoor({ personal_reconnect_hint: () => ({ tenant_id: "p7", label: "My Brain" }) });
    await reconnect();
    await act(async () => {
      bridge.emit("auth:personal-provision-failed", "runtime error: something upstream broke");
      await flush(10);
    });
    expect(screen.getByText("Reconnecting did not finish. Please try again.")).toBeTruthy();
    expect(screen.queryByText(/upstream/)).toBeNull();
  });
});
