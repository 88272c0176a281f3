import { describe, expect, it } from "vitest";
import type { DiagnosticReport, DiagnosticsInbox } from "../lib/backend";
import { classify, noticeTitle, readAcknowledgement, shouldShowNotice, summaryText, verdict } from "./diagnostics";

const hang = (id: string, extra: Partial<DiagnosticReport> = {}): DiagnosticReport => ({
  id,
  kind: "hang",
  stack_class: "app_frame_blocked",
  app_version: "2.0.0",
  surface: "/",
  occurred_at: "2025-01-10T10:00:00Z",
  stalled_for_ms: 4000,
  ...extra,
});

function inbox(reports: DiagnosticReport[], extra: Partial<DiagnosticsInbox> = {}): DiagnosticsInbox {
  const hangs = reports.filter((r) => r.kind === "hang");
  return {
    reports,
    hang_count: hangs.length,
    crash_count: reports.length - hangs.length,
    starved_count: hangs.filter((r) => r.stack_class === "idle_run_loop" || r.stack_class === "process_suspended").length,
    system_count: 0,
    app_versions: [...new Set(reports.map((r) => r.app_version as string))].sort(),
    unreadable: [],
    hang_at_cap: false,
    crash_at_cap: false,
    oldest_occurred_at: null,
    newest_occurred_at: null,
    ...extra,
  };
}

const none = readAcknowledgement(null);

describe("the diagnostics notice", () => {
  it.each<[Partial<DiagnosticReport>, string]>([
    [{ kind: "signal:11" }, "implicates"],
    [{ process_suspension: true, stack_class: "app_frame_blocked" }, "exonerates"],
    [{ stack_class: "app_frame_blocked" }, "implicates"],
    [{ stack_class: "system_xpc_blocked:launchservices" }, "implicates"],
    [{ stack_class: "idle_run_loop" }, "exonerates"],
    [{ stack_class: "process_suspended" }, "exonerates"],
    [{ stack_class: null }, "unreadable"],
  ])("classifies %j as %s", (extra, expected) => {
    expect(classify(hang("r", extra))).toBe(expected);
  });

  it("never shows for a list of idle hangs only", () => {
    const idle = inbox([hang("a", { stack_class: "idle_run_loop" }), hang("b", { stack_class: "idle_run_loop" })]);
    expect(shouldShowNotice(idle, none)).toBe(false);
    expect(noticeTitle(idle)).toBe("idle");
  });

  it("hides once the implicating reports are acknowledged, by id or by the older time form", () => {
    const box = inbox([hang("a", { occurred_at: "2025-01-10T10:00:00Z" })]);
    expect(shouldShowNotice(box, none)).toBe(true);
    expect(shouldShowNotice(box, readAcknowledgement('["a"]'))).toBe(false);
    expect(shouldShowNotice(box, readAcknowledgement("2025-01-10T10:00:00Z|3"))).toBe(false);
    expect(shouldShowNotice(box, readAcknowledgement("2025-01-09T10:00:00Z|3"))).toBe(true);
  });

  it("four implicating captures of the running build, three on one screen, point at that screen", () => {
    const box = inbox([hang("1", { surface: "/brain" }), hang("2", { surface: "/brain" }), hang("3", { surface: "/brain" }), hang("4", { surface: "/" })]);
    expect(verdict(box, "2.0.0")).toEqual({ kind: "oneScreen", current: "2.0.0", screen: "/brain", count: 3 });
  });

  it("two of four on one screen only say it happens on this build", () => {
    const box = inbox([hang("1", { surface: "/brain" }), hang("2", { surface: "/brain" }), hang("3", { surface: "/" }), hang("4", { surface: "/docs" })]);
    expect(verdict(box, "v2.0.0").kind).toBe("thisBuild");
  });

  it.each<[string, DiagnosticsInbox, string | null, string]>([
    ["an unreadable location", inbox([hang("1")], { unreadable: ["hangs: permission denied"] }), "2.0.0", "cannotTell"],
    ["an unreadable running version", inbox([hang("1")]), "dev-build", "cannotTell"],
    ["idle reports only", inbox([hang("1", { stack_class: "idle_run_loop" })]), "2.0.0", "noFreezeEvidence"],
    ["reports from older builds only", inbox([hang("1", { app_version: "1.9.3" })]), "2.0.0", "newerBuild"],
    ["a report from an unlisted version", inbox([hang("1", { app_version: "1.0.0" })], { app_versions: ["2.0.0"] }), "2.0.0", "cannotTell"],
  ])("with %s the verdict is %s", (_case, box, current, expected) => {
    expect(verdict(box, current).kind).toBe(expected);
  });

  it("summarises for support without counting idle reports as freezes", () => {
    const text = summaryText(inbox([hang("1", { surface: "/brain", scope_type: "company" }), hang("2", { stack_class: "idle_run_loop" })]), "2.0.0");
    expect(text.split("\n")[0]).toBe("Velmoria diagnostic summary");
    expect(text).toContain("Running build: 2.0.0");
    expect(text).toContain("Captured: 1 freezes, 0 unexpected stops");
    expect(text).toContain("Screens: /brain (1)");
    expect(text).toContain("Longest freeze: 4000 ms");
  });
});
