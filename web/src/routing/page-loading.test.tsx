import { render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { PAINTED_MARKER } from "../root/first-paint";
import { flush, installBridge } from "../test/fake-bridge";

// Two pages whose code arrives only when the case lets it, to see what stands in meanwhile.
const arrivals = vi.hoisted(() => {
  const gate = () => {
    let open = () => {};
    const opened = new Promise<void>((resolve) => (open = resolve));
    return { opened, open };
  };
  return { settings: gate(), whoFor: gate() };
});

vi.mock("../pages/SettingsPage", async () => {
  await arrivals.settings.opened;
  const { PageFrame } = await import("../components/ui/PageFrame");
  return { default: () => <PageFrame title="Settings arrived" /> };
});

vi.mock("../onboarding/WhoForPage", async () => {
  await arrivals.whoFor.opened;
  return { default: () => <main {...{ [PAINTED_MARKER]: "" }}>Who for arrived</main> };
});

function start(path: string) {
  window.history.replaceState(null, "", path);
  installBridge({
    auth_any_usable_session: () => true,
    client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
    tenant_list: () => [],
    tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
    auth_current_user: () => ({ user_id: "u", email: "ana@acme.io", organization_id: "org_1" }),
    auth_sign_in_state: () => "signed_in",
    team_my_teammates: () => null,
    peek_pending_deep_link_nav: () => null,
    update_rollback_take_events: () => [],
    crash_take_pending_reports: () => [],
    boot_take_pending_records: () => [],
  });
  render(<App />);
}

describe("a page whose code is still loading", () => {
  it("inside the shell holds the page frame with placeholder lines until the page arrives", async () => {
    start("/settings/");
    await screen.findByRole("navigation", { name: "Navigation" });
    await act(() => flush(10));
    const loading = screen.getByRole("progressbar", { name: "Loading" });
    const frame = loading.closest(".page");
    expect(frame?.querySelector(":scope > .page-header")).not.toBeNull();
    expect(loading.closest(".page-body")).not.toBeNull();
    // The frame around it is already drawn.
    expect(within(document.querySelector(`[${PAINTED_MARKER}]`) as HTMLElement).getByRole("progressbar", { name: "Loading" })).toBe(loading);

    await act(async () => {
      arrivals.settings.open();
      await flush(10);
    });
    expect(await screen.findByRole("heading", { name: "Settings arrived" })).toBeTruthy();
    expect(screen.queryByRole("progressbar", { name: "Loading" })).toBeNull();
  });

  it("outside the shell stands in the onboarding frame, not yet a painted screen", async () => {
    start("/onboarding/who-for/");
    const loading = await screen.findByRole("progressbar", { name: "Loading" });
    expect(loading.closest(".onboarding-card")).not.toBeNull();
    // The boot watchdog waits for the real screen, not for its placeholder.
    expect(document.querySelector(`[${PAINTED_MARKER}]`)).toBeNull();

    await act(async () => {
      arrivals.whoFor.open();
      await flush(10);
    });
    expect(await screen.findByText("Who for arrived")).toBeTruthy();
    expect(screen.queryByRole("progressbar", { name: "Loading" })).toBeNull();
  });
});
