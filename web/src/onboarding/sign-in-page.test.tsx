import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { readStored, StorageKeys } from "../lib/storage";
import { flush, installBridge, type Handler } from "../test/fake-bridge";

async function frontDoor(handlers: Record<string, Handler>, path = "/onboarding/sign-in/") {
  window.history.replaceState(null, "", path);
  const bridge = installBridge({
    peek_pending_deep_link_nav: () => null,
    auth_route_report: () => null,
    auth_identity_sign_in_begin: () => ({ authorize_url: "https://idp.example/authorize?x=1", state: "s1" }),
    open_external_url: () => null,
    ...handlers,
  });
  render(<App />);
  await screen.findByText("Welcome to Velmoria");
  return bridge;
}

async function signIn() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await flush(10);
  });
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the sign-in front door", () => {
  it("opens the identity provider in the browser and waits", async () => {
    const bridge = await frontDoor({});
    await signIn();
    expect(bridge.callsOf("auth_identity_sign_in_begin")).toEqual([{ screenHint: "sign-in", personal: null }]);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://idp.example/authorize?x=1" }]);
    expect(screen.getByText("Finish in your browser. This screen updates on its own when you are done.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Waiting for your browser..." })).toBeTruthy();
  });

  it("says so when the browser does not open", async () => {
    await frontDoor({
      open_external_url: () => {
        throw "url refused";
      },
    });
    await signIn();
    expect(
      screen.getByText("We could not open your browser. Make sure your computer has a default browser set, then try again."),
    ).toBeTruthy();
  });

  it("an identity with no scope and no organisation goes to the fork", async () => {
    const bridge = await frontDoor({ auth_current_user: () => ({ email: "a@b.co", organization_id: "" }) });
    await signIn();
    await act(async () => {
      bridge.emit("auth:identity-resolved", { scopes: [] });
      await flush(10);
    });
    expect(window.location.pathname).toBe("/onboarding/who-for/");
    expect(bridge.callsOf("auth_route_report")).toContainEqual({
      event: "auth:identity-resolved",
      surface: "sign-in-front-door",
      action: "resolved_navigated_who_for",
    });
  });

  it("an identity with a scope goes home", async () => {
    const bridge = await frontDoor({
      auth_any_usable_session: () => false,
      client_update_status: () => ({ update_required: false }),
    });
    await signIn();
    await act(async () => {
      bridge.emit("auth:identity-resolved", { scopes: [{ tenant_id: "acme", kind: "org", minted: true }] });
      await flush(10);
    });
    expect(bridge.callsOf("auth_route_report")).toContainEqual({
      event: "auth:identity-resolved",
      surface: "sign-in-front-door",
      action: "resolved_navigated_home",
    });
  });

  it("a session found by the poll goes home with the same route report as the event", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let signedIn = false;
    const bridge = await frontDoor({
      auth_current_user: () => (signedIn ? { email: "a@b.co", organization_id: "org-1" } : null),
      auth_any_usable_session: () => false,
      client_update_status: () => ({ update_required: false }),
    });
    await signIn();
    signedIn = true;
    await act(async () => {
      vi.advanceTimersByTime(1000);
      await flush(10);
    });
    expect(bridge.callsOf("auth_route_report")).toEqual([
      { event: "auth:identity-resolved", surface: "sign-in-front-door", action: "resolved_navigated_home" },
    ]);
  });

  it("a personal sign-in with two personal scopes cannot tell which brain to open", async () => {
    const bridge = await frontDoor({}, "/onboarding/sign-in/?personal=1");
    await signIn();
    expect(bridge.callsOf("auth_identity_sign_in_begin")).toEqual([{ screenHint: "sign-in", personal: true }]);
    await act(async () => {
      bridge.emit("auth:identity-resolved", {
        scopes: [
          { tenant_id: "p1", kind: "personal", minted: true },
          { tenant_id: "p2", kind: "personal", minted: true },
        ],
      });
      await flush(10);
    });
    expect(screen.getByText("We could not identify your private workspace. Sign in with the account you used for it and try again.")).toBeTruthy();
    expect(bridge.callsOf("tenant_switch")).toEqual([]);
  });

  it("a personal sign-in opens its one private workspace and remembers it", async () => {
    const bridge = await frontDoor(
      { tenant_switch: () => ({ tenant_id: "p1" }), auth_any_usable_session: () => false, client_update_status: () => ({ update_required: false }) },
      "/onboarding/sign-in/?personal=1",
    );
    await signIn();
    await act(async () => {
      bridge.emit("auth:identity-resolved", { scopes: [{ tenant_id: "p1", kind: "personal", minted: true }] });
      await flush(10);
    });
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "p1" }]);
    expect(readStored(StorageKeys.activeScopeId, "")).toBe("p1");
  });

  it("a callback for an account without a team offers the fork", async () => {
    const bridge = await frontDoor({ auth_current_user: () => null });
    await signIn();
    await act(async () => {
      bridge.emit("auth:sign-in-failed", "identity: user must be tied to an org");
      await flush();
    });
    expect(screen.getByText(/this account does not belong to a team yet/)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Continue" }));
      await flush(10);
    });
    expect(window.location.pathname + window.location.search).toBe("/onboarding/who-for/?via=gate");
  });

  it("shows a rejected callback in its own words, and Try again starts over", async () => {
    const bridge = await frontDoor({});
    await signIn();
    await act(async () => {
      bridge.emit("auth:sign-in-failed", "access_denied");
      await flush();
    });
    expect(screen.getByText(/The sign-in was rejected or cancelled in the browser/)).toBeTruthy();
    expect(bridge.listeners("auth:sign-in-failed")).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
  });
});
