import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { NavigationGuardProvider, useUnsavedChangesGuard } from "../guard/navigation-guard";
import { LocaleProvider } from "../i18n/locale";
import { invoke } from "../bridge";
import { analytics } from "../lib/analytics";
import type { DiagnosticReport, DiagnosticsInbox } from "../lib/backend";
import { RawKeys } from "../lib/storage";
import { RouterProvider } from "../routing/router";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { DiagnosticsNotice, UpdateBanner } from "./notices";
import { pluginUpdater, type DownloadEvent, type ShellUpdate, type ShellUpdater } from "./updater";

function Frame({ children, confirm }: { children: ReactNode; confirm?: (message: string) => boolean }) {
  return (
    <LocaleProvider>
      <RouterProvider>
        <NavigationGuardProvider confirm={confirm}>{children}</NavigationGuardProvider>
      </RouterProvider>
    </LocaleProvider>
  );
}

function UnsavedWork() {
  useUnsavedChangesGuard("draft", true, "Leave your draft?");
  return null;
}

const bundleInPlace = { bundle_location_status: () => ({ updatable_in_place: true, kind: null }) };

/** A shell updater whose update downloads in two chunks, recording what was asked of it. */
function fakeUpdater(version = "2.1.0") {
  const relaunch = vi.fn(async () => {});
  const downloadAndInstall = vi.fn(async (onEvent: (event: DownloadEvent) => void) => {
    onEvent({ event: "Started", data: { contentLength: 200 } });
    onEvent({ event: "Progress", data: { chunkLength: 100 } });
    onEvent({ event: "Progress", data: { chunkLength: 100 } });
    onEvent({ event: "Finished" });
  });
  const update: ShellUpdate = { version, currentVersion: "2.0.0", downloadAndInstall };
  const updater: ShellUpdater = { check: async () => update, relaunch };
  return { updater, relaunch, downloadAndInstall };
}

async function showBanner(updater: ShellUpdater, handlers: Record<string, Handler>, options: { unsaved?: boolean; confirm?: () => boolean } = {}) {
  const bridge = installBridge({ ...bundleInPlace, update_rollback_disarm: () => null, update_rollback_relaunching: () => null, ...handlers });
  render(
    <Frame confirm={options.confirm}>
      {options.unsaved && <UnsavedWork />}
      <UpdateBanner updater={updater} />
    </Frame>,
  );
  await act(() => flush(10));
  return bridge;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

const events = (capture: { mock: { calls: unknown[][] } }, name: string) => capture.mock.calls.filter((c) => c[0] === name).map((c) => c[1]);

describe("the update banner", () => {
  it("offers a found version, arms, downloads, installs and restarts into it", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater, relaunch, downloadAndInstall } = fakeUpdater();
    const bridge = await showBanner(updater, { update_rollback_arm: () => ({ status: "armed", detail: "kept 2.0.0" }) });
    expect(screen.getByText("Update available")).toBeTruthy();
    expect(screen.getByText("Velmoria 2.1.0 is ready. Installing takes a moment, then Velmoria restarts itself.")).toBeTruthy();
    expect(events(capture, "updater_update_available")).toEqual([{ version: "2.1.0" }]);

    await click("Install and restart");
    expect(bridge.callsOf("update_rollback_arm")).toEqual([{ toVersion: "2.1.0" }]);
    expect(downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("update_rollback_relaunching")).toEqual([{ version: "2.1.0" }]);
    expect(relaunch).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/Heads up/)).toBeNull();
    expect(bridge.callsOf("update_rollback_disarm")).toEqual([]);
    expect(events(capture, "updater_apply_clicked")).toEqual([{ version: "2.1.0" }]);
  });

  it("stops at a blocked version with its detail and installs nothing", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater, relaunch, downloadAndInstall } = fakeUpdater();
    const bridge = await showBanner(updater, {
      update_rollback_arm: () => ({ status: "blocked", detail: "2.1.0 was rolled back on this computer." }),
    });
    await click("Install and restart");
    expect(screen.getByRole("alert").querySelector(".banner-error")?.textContent).toBe("2.1.0 was rolled back on this computer.");
    expect(downloadAndInstall).not.toHaveBeenCalled();
    expect(relaunch).not.toHaveBeenCalled();
    expect(bridge.callsOf("update_rollback_relaunching")).toEqual([]);
    expect(events(capture, "updater_apply_blocked")).toEqual([{ version: "2.1.0" }]);
  });

  it.each([
    ["an unprotected answer", () => ({ status: "unprotected", reason: "not_a_bundle", detail: "no install folder" }), "not_a_bundle"],
    [
      "a failed arming",
      () => {
        throw "Command update_rollback_arm failed";
      },
      "ipc",
    ],
  ])("installs anyway after %s, and says it cannot undo itself", async (_case, arm, reason) => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater, relaunch, downloadAndInstall } = fakeUpdater();
    await showBanner(updater, { update_rollback_arm: arm });
    await click("Install and restart");
    expect(screen.getByText(/^Heads up: Velmoria could not set aside a copy of the current version/)).toBeTruthy();
    expect(downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(relaunch).toHaveBeenCalledTimes(1);
    expect(events(capture, "updater_rollback_unarmed")).toEqual([{ reason }]);
  });

  it("a failed download shows why and stands rollback down", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater, relaunch, downloadAndInstall } = fakeUpdater();
    downloadAndInstall.mockRejectedValueOnce(new Error("The archive's signature did not verify."));
    const bridge = await showBanner(updater, { update_rollback_arm: () => ({ status: "armed", detail: "" }) });
    await click("Install and restart");
    expect(screen.getByRole("alert").querySelector(".banner-error")?.textContent).toBe("The archive's signature did not verify.");
    expect(bridge.callsOf("update_rollback_disarm")).toHaveLength(1);
    expect(relaunch).not.toHaveBeenCalled();
    expect(events(capture, "updater_apply_failed")).toEqual([{ phase: "downloading" }]);
  });

  it("keeps the installed update behind Restart now while the member keeps unsaved work", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater, relaunch } = fakeUpdater();
    let leave = false;
    const confirm = vi.fn(() => leave);
    const bridge = await showBanner(updater, { update_rollback_arm: () => ({ status: "armed", detail: "" }) }, { unsaved: true, confirm });
    await click("Install and restart");
    expect(confirm).toHaveBeenCalledWith("Leave your draft?");
    expect(relaunch).not.toHaveBeenCalled();
    expect(screen.getByText("Velmoria 2.1.0 is installed. Save your work, then restart when you’re ready.")).toBeTruthy();
    expect(screen.getByText(/^Restart postponed\./)).toBeTruthy();
    expect(events(capture, "updater_restart_deferred")).toEqual([{ version: "2.1.0" }]);

    // Refused again: still pending. Then the member lets go of the draft.
    await click("Restart now");
    expect(relaunch).not.toHaveBeenCalled();
    leave = true;
    await click("Restart now");
    expect(bridge.callsOf("update_rollback_relaunching")).toEqual([{ version: "2.1.0" }]);
    expect(relaunch).toHaveBeenCalledTimes(1);
  });

  it("Later hides that version", async () => {
    const capture = vi.spyOn(analytics, "capture");
    const { updater } = fakeUpdater();
    await showBanner(updater, {});
    await click("Later");
    expect(screen.queryByText("Update available")).toBeNull();
    expect(events(capture, "updater_dismissed")).toEqual([{ version: "2.1.0" }]);
  });

  it("says it cannot update from a disk image instead of offering the install", async () => {
    const { updater } = fakeUpdater();
    await showBanner(updater, { bundle_location_status: () => ({ updatable_in_place: false, kind: "mounted_volume" }) });
    expect(screen.getByText("Cannot update from here")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Install and restart" })).toBeNull();
  });
});

describe("the update banner on this shell's updater", () => {
  it("asks the shell's updater on mount, offers what it answers as a download, and never listens for the back end's announcement", async () => {
    let published: unknown = null;
    const bridge = installBridge({ ...bundleInPlace, "plugin:updater|check": () => published });
    const updater = pluginUpdater(invoke);
    const view = render(
      <Frame>
        <UpdateBanner updater={updater} />
      </Frame>,
    );
    await act(() => flush(10));
    expect(bridge.callsOf("plugin:updater|check")).toEqual([undefined]);
    expect(screen.queryByText("Update available")).toBeNull();
    // The announcement of the hourly check reaches no one.
    expect(bridge.listeners("updater:update-available")).toBe(0);
    await act(async () => {
      bridge.emit("updater:update-available", "2.3.0");
      await flush(10);
    });
    expect(screen.queryByText("Update available")).toBeNull();
    view.unmount();

    // A newer version published: the next banner's own check finds it.
    published = { version: "2.3.0", currentVersion: "2.0.0", date: "2026-01-01T00:00:00Z", body: "Fixes" };
    render(
      <Frame>
        <UpdateBanner updater={updater} />
      </Frame>,
    );
    await act(() => flush(10));
    expect(screen.getByText("Update available")).toBeTruthy();
    // This shell downloads nothing itself: the member is sent to the download page, nothing is armed.
    expect(screen.getByText(/^Velmoria 2\.3\.0 is ready\. Download it from the Velmoria website/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Install and restart" })).toBeNull();
    expect(bridge.callsOf("update_rollback_arm")).toEqual([]);
    await click("Later");
    expect(screen.queryByText("Update available")).toBeNull();
  });

  it("reads the shell's answer strictly, and a refused check shows nothing", async () => {
    const answers: unknown[] = [null, { version: "  " }, { version: 42 }, "2.0.0", { version: " 3.1.0 ", currentVersion: "3.0.0" }];
    const updater = pluginUpdater(async () => answers.shift());
    const read = [];
    for (let i = 0; i < 5; i++) read.push(await updater.check());
    expect(read.slice(0, 4)).toEqual([null, null, null, null]);
    expect(read[4]).toMatchObject({ version: "3.1.0", currentVersion: "3.0.0", installable: false });

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installBridge({ ...bundleInPlace, "plugin:updater|check": () => {
      throw "plugin:updater|check is not allowed for this window";
    } });
    render(
      <Frame>
        <UpdateBanner updater={pluginUpdater(invoke)} />
      </Frame>,
    );
    await act(() => flush(10));
    expect(screen.queryByText("Update available")).toBeNull();
    expect(warn).toHaveBeenCalledWith("[updater] updater check failed: plugin:updater|check is not allowed for this window");
    warn.mockRestore();
  });
});

const hang = (id: string, extra: Partial<DiagnosticReport> = {}): DiagnosticReport => ({
  id,
  kind: "hang",
  stack_class: "app_frame_blocked",
  app_version: "2.0.0",
  surface: "/settings",
  occurred_at: "2025-01-10T10:00:00Z",
  stalled_for_ms: 4000,
  ...extra,
});

function inbox(reports: DiagnosticReport[]): DiagnosticsInbox {
  const hangs = reports.filter((r) => r.kind === "hang");
  return {
    reports,
    hang_count: hangs.length,
    crash_count: reports.length - hangs.length,
    starved_count: hangs.filter((r) => r.stack_class === "idle_run_loop" || r.stack_class === "process_suspended").length,
    system_count: 0,
    app_versions: ["2.0.0"],
    unreadable: [],
    hang_at_cap: false,
    crash_at_cap: false,
    oldest_occurred_at: "2025-01-10T10:00:00Z",
    newest_occurred_at: "2025-01-10T10:00:00Z",
  };
}

async function showDiagnostics(reports: DiagnosticReport[], handlers: Record<string, Handler> = {}) {
  const bridge = installBridge({
    diagnostics_inbox: () => inbox(reports),
    client_update_status: () => ({ update_required: false, current_version: "2.0.0", min_version: null }),
    ...handlers,
  });
  render(
    <Frame>
      <DiagnosticsNotice />
    </Frame>,
  );
  await act(() => flush(10));
  return bridge;
}

describe("the diagnostics notice", () => {
  it("tells of freezes on this build, answers for Pelbrin, and stays away once acknowledged", async () => {
    await showDiagnostics([hang("h1"), hang("h2"), hang("idle", { stack_class: "idle_run_loop" })]);
    expect(screen.getByText("Velmoria had trouble on this computer")).toBeTruthy();
    expect(screen.getByText(/Velmoria froze 2 times\./)).toBeTruthy();
    await click("Ask Pelbrin");
    expect(screen.getByText(/^This happened on 2\.0\.0, the build you are running now/)).toBeTruthy();
    await click("Got it");
    expect(screen.queryByText("Velmoria had trouble on this computer")).toBeNull();
    expect(JSON.parse(window.localStorage.getItem(RawKeys.diagnosticsAcknowledged) ?? "[]").sort()).toEqual(["h1", "h2"]);

    cleanup();
    await showDiagnostics([hang("h1"), hang("h2")]);
    expect(screen.queryByText("Velmoria had trouble on this computer")).toBeNull();
  });

  it("never shows for idle and suspended hangs only", async () => {
    const bridge = await showDiagnostics([
      hang("a", { stack_class: "idle_run_loop" }),
      hang("b", { stack_class: "process_suspended", process_suspension: true }),
    ]);
    expect(bridge.callsOf("diagnostics_inbox")).toHaveLength(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("saves the report file where the member chooses", async () => {
    const saved = await showDiagnostics([hang("h1")], {
      diagnostics_export_bundle: () => ({ path: "/home/m/velmoria-diagnostics.zip", report_count: 1, bytes_written: 900 }),
    });
    await click("Report it");
    await click("Choose where to save");
    expect(saved.callsOf("diagnostics_export_bundle")).toEqual([{ ids: ["h1"], consented: true }]);
    expect(screen.getByText(/\/home\/m\/velmoria-diagnostics\.zip/)).toBeTruthy();
  });
});
