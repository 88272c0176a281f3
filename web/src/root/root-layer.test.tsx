import { render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { analytics } from "../lib/analytics";
import { deferred, flush, installBridge, type Handler } from "../test/fake-bridge";

function at(path: string) {
  window.history.replaceState(null, "", path);
}

async function mount(path: string, handlers: Record<string, Handler> = {}) {
  at(path);
  const bridge = installBridge({
    update_rollback_take_events: () => [],
    crash_take_pending_reports: () => [],
    boot_take_pending_records: () => [],
    ...handlers,
  });
  render(<App />);
  await act(() => flush(10));
  return bridge;
}

describe("the root layer", () => {
  it("outside the desktop shell shows the root error page and calls nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fetch = vi.spyOn(globalThis, "fetch");
    at("/");
    render(<App />);
    expect(await screen.findByText("Velmoria could not open this screen")).toBeTruthy();
    expect(screen.getByText("Reload Velmoria")).toBeTruthy();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("sends a signed-out start to the sign-in front door", async () => {
    await mount("/", {
      auth_any_usable_session: () => false,
      client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
    });
    expect(await screen.findByText("Welcome to Velmoria")).toBeTruthy();
    expect(window.location.pathname).toBe("/onboarding/sign-in/");
  });

  it("sends a start that needs an update to the update page, whatever the session", async () => {
    await mount("/settings/", {
      auth_any_usable_session: () => true,
      client_update_status: () => ({ update_required: true, current_version: "1.0.0", min_version: "1.2.0" }),
      tenant_list: () => [],
      auth_current_user: () => ({ organization_id: "org_1" }),
    });
    expect(await screen.findByText("Update required")).toBeTruthy();
    expect(window.location.pathname).toBe("/onboarding/update-required/");
  });

  it("follows a deep link from the back end and acknowledges its generation", async () => {
    const bridge = await mount("/onboarding/sign-in/", {
      peek_pending_deep_link_nav: () => null,
      acknowledge_pending_deep_link_nav: () => true,
      auth_route_report: () => null,
      auth_current_user: () => ({ email: "a@b.co", organization_id: null }),
    });
    await act(async () => {
      bridge.emit("app:navigate", { path: "/onboarding/who-for/", generation: "4" });
      await flush(10);
    });
    expect(window.location.pathname).toBe("/onboarding/who-for/");
    expect(bridge.callsOf("acknowledge_pending_deep_link_nav")).toEqual([{ generation: "4" }]);
    expect(bridge.callsOf("auth_route_report")).toContainEqual({ event: "app:navigate", surface: "root", action: "navigated" });
  });

  it("drops a deep link without a path and reports it", async () => {
    const bridge = await mount("/onboarding/sign-in/", { peek_pending_deep_link_nav: () => null, auth_route_report: () => null });
    await act(async () => {
      bridge.emit("app:navigate", { path: "", generation: "5" });
      await flush();
    });
    expect(window.location.pathname).toBe("/onboarding/sign-in/");
    expect(bridge.callsOf("auth_route_report")).toEqual([{ event: "app:navigate", surface: "root", action: "dropped_bad_payload" }]);
    expect(bridge.callsOf("acknowledge_pending_deep_link_nav")).toEqual([]);
  });

  it("takes a pending navigation when no live event came, and ignores it once one did", async () => {
    const quiet = await mount("/onboarding/sign-in/", {
      peek_pending_deep_link_nav: () => ({ generation: "7", path: "/onboarding/router/" }),
      acknowledge_pending_deep_link_nav: () => true,
      auth_route_report: () => null,
    });
    expect(window.location.pathname).toBe("/onboarding/router/");
    expect(quiet.callsOf("acknowledge_pending_deep_link_nav")).toEqual([{ generation: "7" }]);
  });

  it("a pending navigation peeked after a live event already navigated is not followed nor acknowledged", async () => {
    const peek = deferred<unknown>();
    const bridge = await mount("/onboarding/sign-in/", {
      peek_pending_deep_link_nav: () => peek.promise,
      acknowledge_pending_deep_link_nav: () => true,
      auth_route_report: () => null,
      auth_current_user: () => null,
    });
    await act(async () => {
      bridge.emit("app:navigate", { path: "/onboarding/who-for/?via=gate", generation: "8" });
      await flush();
      peek.resolve({ generation: "7", path: "/onboarding/router/" });
      await flush(10);
    });
    expect(window.location.pathname).toBe("/onboarding/who-for/");
    expect(bridge.callsOf("acknowledge_pending_deep_link_nav")).toEqual([{ generation: "8" }]);
  });

  it("sends only whether a refused deep link was allowed, never its path", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const bridge = await mount("/onboarding/sign-in/", { peek_pending_deep_link_nav: () => null });
    act(() => {
      bridge.emit("app:deep-link-received", { path: "/evil?token=secret", allowed: false });
      bridge.emit("app:deep-link-received", { path: "/connect/", allowed: true });
    });
    expect(capture.mock.calls.filter((c) => c[0] === "desktop_deep_link_received").map((c) => c[1])).toEqual([
      { allowed: false },
      { allowed: true, path: "/connect/" },
    ]);
  });

  it("forwards earlier crashes and boot records to analytics", async () => {
    const capture = vi.spyOn(analytics, "capture");
    await mount("/onboarding/sign-in/", {
      crash_take_pending_reports: () => [
        { kind: "signal:11", signature: "ab12", top_symbol: null, app_version: "1.0.0", occurred_at: "2025-01-01T00:00:00Z" },
      ],
      boot_take_pending_records: () => [
        { outcome: "painted", recovery: null, state_cleared: false, launch_id: "x", app_version: "1.0.0", occurred_at: "t", watched_ms: 900 },
      ],
    });
    expect(capture).toHaveBeenCalledWith("desktop_native_crash", {
      error_class: "signal:11",
      signature: "ab12",
      top_symbol: null,
      app_version: "1.0.0",
      occurred_at: "2025-01-01T00:00:00Z",
    });
    expect(capture).toHaveBeenCalledWith("desktop_boot_outcome", {
      outcome: "painted",
      recovery: null,
      recovery_attempted: false,
      state_cleared: false,
      app_version: "1.0.0",
      occurred_at: "t",
      watched_ms: 900,
    });
  });

  it("shows the last rollback event and sends every one", async () => {
    const capture = vi.spyOn(analytics, "capture");
    await mount("/onboarding/sign-in/", {
      update_rollback_take_events: () => [
        { outcome: "rolled_back", trigger: "sentinel", failed_version: "1.1.0", restored_version: "1.0.0", error: null, occurred_at: "t1" },
        { outcome: "rolled_back", trigger: "boot_backstop", failed_version: "1.2.0", restored_version: "1.0.0", error: null, occurred_at: "t2" },
      ],
    });
    expect(
      screen.getByText(
        "Velmoria 1.2.0 would not start, so version 1.0.0 was put back automatically. Nothing was lost. We will not offer 1.2.0 again.",
      ),
    ).toBeTruthy();
    expect(capture.mock.calls.filter((c) => c[0] === "desktop_update_rolled_back")).toHaveLength(2);
  });
});
