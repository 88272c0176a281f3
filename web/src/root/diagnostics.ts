import type { DiagnosticReport, DiagnosticsInbox } from "../lib/backend";
import { RawKeys, readRaw, writeRaw } from "../lib/storage";

// The diagnostics notice reads the local inbox of hang and crash captures and says, honestly,
// whether they point at the application and what to do about it.

export type Classification = "implicates" | "exonerates" | "unreadable";

export function classify(report: DiagnosticReport): Classification {
  if (report.kind !== "hang") return "implicates";
  if (report.process_suspension) return "exonerates";
  const stack = report.stack_class ?? "";
  if (stack === "app_frame_blocked" || stack.startsWith("system_xpc_blocked:")) return "implicates";
  if (stack === "idle_run_loop" || stack === "process_suspended") return "exonerates";
  return "unreadable";
}

export interface Acknowledgement {
  ids: Set<string>;
  /** Older form: every hang at or before this time counts as seen. */
  hangsUntil: number | null;
}

export function readAcknowledgement(raw: string | null): Acknowledgement {
  const none: Acknowledgement = { ids: new Set(), hangsUntil: null };
  if (!raw) return none;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (Array.isArray(parsed)) return { ids: new Set(parsed.filter((x): x is string => typeof x === "string")), hangsUntil: null };
  } catch {
    // Not JSON: maybe the older "time|count" form.
  }
  const legacy = /^(.+)\|(\d+)$/.exec(raw);
  if (legacy) {
    const time = Date.parse(legacy[1]);
    if (!Number.isNaN(time)) return { ids: new Set(), hangsUntil: time };
  }
  return none;
}

export function isAcknowledged(report: DiagnosticReport, ack: Acknowledgement): boolean {
  if (ack.ids.has(report.id)) return true;
  if (ack.hangsUntil !== null && report.kind === "hang" && report.occurred_at) {
    const at = Date.parse(report.occurred_at);
    return !Number.isNaN(at) && at <= ack.hangsUntil;
  }
  return false;
}

export function shouldShowNotice(inbox: DiagnosticsInbox, ack: Acknowledgement): boolean {
  return inbox.reports.some((r) => classify(r) !== "exonerates" && !isAcknowledged(r, ack));
}

/** Stores the ids of every report that does not clear the application. */
export function acknowledge(inbox: DiagnosticsInbox): boolean {
  const ids = inbox.reports.filter((r) => classify(r) !== "exonerates").map((r) => r.id);
  const previous = readAcknowledgement(readRaw(RawKeys.diagnosticsAcknowledged));
  return writeRaw(RawKeys.diagnosticsAcknowledged, JSON.stringify([...new Set([...previous.ids, ...ids])]));
}

export type NoticeTitle = "trouble" | "paused" | "idle" | "notFrozen";

export function noticeTitle(inbox: DiagnosticsInbox): NoticeTitle {
  const everyHangStarved = inbox.starved_count >= inbox.hang_count;
  if (!everyHangStarved || inbox.crash_count > 0) return "trouble";
  const starved = inbox.reports.filter((r) => r.kind === "hang");
  if (starved.length > 0 && starved.every((r) => r.stack_class === "process_suspended" || r.process_suspension)) return "paused";
  if (starved.length > 0 && starved.every((r) => r.stack_class === "idle_run_loop")) return "idle";
  return "notFrozen";
}

export function countsAreFloors(inbox: DiagnosticsInbox): boolean {
  return inbox.unreadable.length > 0 || inbox.hang_at_cap || inbox.crash_at_cap;
}

/** Version text → numbers, after dropping a leading "v"; null when any part is not a number. */
export function parseVersion(text: string | null | undefined): number[] | null {
  if (!text) return null;
  const parts = text.trim().replace(/^v/i, "").split(".");
  if (parts.length === 0 || parts.some((p) => !/^\d+$/.test(p))) return null;
  return parts.map(Number);
}

export function compareVersions(a: number[], b: number[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const d = (a[i] ?? 0) - (b[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export type Verdict =
  | { kind: "cannotTell"; why: CannotTellWhy }
  | { kind: "noFreezeEvidence" }
  | { kind: "newerBuild"; current: string }
  | { kind: "oneScreen"; current: string; screen: string; count: number }
  | { kind: "thisBuild"; current: string };

export type CannotTellWhy =
  | "unreadableLocation"
  | "unreadableCurrent"
  | "reportWithoutVersion"
  | "noVersions"
  | "unreadableListedVersion"
  | "unlistedVersion"
  | "unreadableReports"
  | "mixed";

export function verdict(inbox: DiagnosticsInbox, currentVersion: string | null): Verdict {
  const current = parseVersion(currentVersion);
  const reports = inbox.reports;
  if (inbox.unreadable.length > 0) return { kind: "cannotTell", why: "unreadableLocation" };
  if (!current || !currentVersion) return { kind: "cannotTell", why: "unreadableCurrent" };
  if (reports.some((r) => !r.app_version)) return { kind: "cannotTell", why: "reportWithoutVersion" };
  if (inbox.app_versions.length === 0) return { kind: "cannotTell", why: "noVersions" };
  const listed = inbox.app_versions.map(parseVersion);
  if (listed.some((v) => v === null)) return { kind: "cannotTell", why: "unreadableListedVersion" };

  const classes = reports.map(classify);
  const implicating = reports.filter((_, i) => classes[i] === "implicates");
  const notExonerating = reports.filter((_, i) => classes[i] !== "exonerates");
  const anyUnreadable = classes.includes("unreadable");
  const atCap = inbox.hang_at_cap || inbox.crash_at_cap;

  if (implicating.length === 0 && inbox.crash_count === 0 && !anyUnreadable && !atCap) return { kind: "noFreezeEvidence" };
  if (notExonerating.some((r) => !inbox.app_versions.includes(r.app_version as string)))
    return { kind: "cannotTell", why: "unlistedVersion" };

  const isCurrent = (r: DiagnosticReport) => {
    const v = parseVersion(r.app_version);
    return v !== null && compareVersions(v, current) === 0;
  };
  if (
    notExonerating.length > 0 &&
    !reports.some(isCurrent) &&
    notExonerating.every((r) => {
      const v = parseVersion(r.app_version);
      return v !== null && compareVersions(v, current) < 0;
    })
  )
    return { kind: "newerBuild", current: currentVersion };

  if (implicating.length === 0 && inbox.crash_count === 0) return { kind: "cannotTell", why: "unreadableReports" };

  const onThisBuild = implicating.filter(isCurrent);
  const known = onThisBuild.filter((r) => typeof r.surface === "string" && r.surface !== "");
  if (known.length >= 3 && known.length * 2 > onThisBuild.length) {
    const perScreen = new Map<string, number>();
    for (const r of known) perScreen.set(r.surface as string, (perScreen.get(r.surface as string) ?? 0) + 1);
    for (const [screen, count] of perScreen) {
      if (count >= 3 && count * 2 > known.length) return { kind: "oneScreen", current: currentVersion, screen, count };
    }
  }
  if (onThisBuild.length > 0) return { kind: "thisBuild", current: currentVersion };
  return { kind: "cannotTell", why: "mixed" };
}

function byCount(entries: Map<string, number>): string[] {
  return [...entries]
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .map(([name, count]) => `${name} (${count})`);
}

/** The plain-text summary the member may copy into a message to support. */
export function summaryText(inbox: DiagnosticsInbox, currentVersion: string | null): string {
  const implicating = inbox.reports.filter((r) => classify(r) === "implicates");
  const screens = new Map<string, number>();
  const scopes = new Map<string, number>();
  for (const r of implicating) {
    if (r.surface) screens.set(r.surface, (screens.get(r.surface) ?? 0) + 1);
    if (r.scope_type) scopes.set(r.scope_type, (scopes.get(r.scope_type) ?? 0) + 1);
  }
  const longest = Math.max(0, ...inbox.reports.map((r) => r.stalled_for_ms ?? 0));
  const floor = countsAreFloors(inbox) ? "at least " : "";
  const lines = [
    "Velmoria diagnostic summary",
    `Running build: ${currentVersion ?? "unknown"}`,
    `Captured: ${floor}${inbox.hang_count - inbox.starved_count} freezes, ${floor}${inbox.crash_count} unexpected stops`,
    `System-service waits: ${inbox.system_count}`,
    `Not a freeze (idle or paused): ${inbox.starved_count}`,
    `Recorded on: ${inbox.app_versions.join(", ") || "unknown"}`,
    `Screens: ${byCount(screens).join(", ") || "none recorded"}`,
    `Workspaces: ${byCount(scopes).join(", ") || "none recorded"}`,
    `Longest freeze: ${longest} ms`,
    `First: ${inbox.oldest_occurred_at ?? "unknown"}`,
    `Latest: ${inbox.newest_occurred_at ?? "unknown"}`,
  ];
  if (inbox.unreadable.length > 0) lines.push(`Note: ${inbox.unreadable.length} report location(s) could not be read; counts are floors.`);
  return lines.join("\n");
}
