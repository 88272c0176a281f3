import { useEffect, useRef } from "react";
import { commands } from "../generated/commands";
import { inDesktopShell, listen } from "../bridge";
import { useNavigationGuard } from "../guard/navigation-guard";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { BackendEvents } from "../lib/events";
import { fireAndForget } from "../lib/ipc";
import { useRouter } from "../routing/router";
import { hasPaintedScreen, nextAnimationFrame, reportFirstPaint, sleep } from "./first-paint";

function report(event: string, action: string): void {
  fireAndForget(() => backend.authRouteReport(event, "root", action));
}

function acknowledge(generation: unknown): void {
  if (typeof generation !== "string" && typeof generation !== "number") return;
  fireAndForget(() => commands.acknowledgePendingDeepLinkNav(String(generation)));
}

/**
 * Takes the back end's deep-link navigations: live ones from "app:navigate", and the one that may
 * have arrived before this window listened, from the pending slot. The subscription is in place
 * before the slot is read, so nothing falls between the two.
 */
export function DeepLinkNavigator() {
  const { attemptNavigation } = useNavigationGuard();
  const { navigate } = useRouter();
  const nav = useRef({ attemptNavigation, navigate });
  nav.current = { attemptNavigation, navigate };

  useEffect(() => {
    if (!inDesktopShell()) return;
    let mounted = true;
    let eventsSeen = 0;

    const stopNavigate = listen(BackendEvents.navigate, (payload) => {
      if (!mounted) return;
      eventsSeen += 1;
      const { path, generation } = (payload ?? {}) as { path?: unknown; generation?: unknown };
      if (typeof path !== "string" || path === "") {
        report(BackendEvents.navigate, "dropped_bad_payload");
        return;
      }
      const ran = nav.current.attemptNavigation(() => nav.current.navigate(path, { replace: true }));
      if (!ran) return; // refused: the back end keeps it pending
      report(BackendEvents.navigate, "navigated");
      acknowledge(generation);
    });

    const stopReceived = listen(BackendEvents.deepLinkReceived, (payload) => {
      if (!mounted) return;
      const { path, allowed } = (payload ?? {}) as { path?: unknown; allowed?: unknown };
      // A refused link's path is outside input; only allowed paths are worth (and safe) to send.
      const isAllowed = allowed === true;
      track("desktop_deep_link_received", isAllowed && typeof path === "string" ? { allowed: true, path } : { allowed: isAllowed });
    });

    commands
      .peekPendingDeepLinkNav()
      .then((answer) => {
        if (!mounted || answer.status !== "ok" || !answer.data) return;
        if (eventsSeen > 0) return; // a live event arrived since mount and decides
        const { path, generation } = answer.data;
        if (typeof path !== "string" || path === "") return;
        const ran = nav.current.attemptNavigation(() => nav.current.navigate(path, { replace: true }));
        if (!ran) return;
        report(BackendEvents.navigate, "navigated_from_pending");
        acknowledge(generation);
      })
      .catch(() => {});

    return () => {
      mounted = false;
      stopNavigate();
      stopReceived();
    };
  }, []);
  return null;
}

/** Tells the boot watchdog once a painted screen is on the document. */
export function FirstPaintReporter() {
  useEffect(() => {
    if (!inDesktopShell()) return;
    let cancelled = false;
    void reportFirstPaint({
      report: () => backend.bootWatchdogFrontendPainted("app"),
      isPainted: () => hasPaintedScreen(),
      nextFrame: nextAnimationFrame,
      wait: sleep,
      cancelled: () => cancelled,
    });
    return () => {
      cancelled = true;
    };
  }, []);
  return null;
}

/** Forwards the crash classes of earlier runs to product analytics, once per start. */
export function CrashReportForwarder() {
  useEffect(() => {
    if (!inDesktopShell()) return;
    backend
      .crashTakePendingReports()
      .then((reports) => {
        for (const crash of Array.isArray(reports) ? reports : []) {
          track("desktop_native_crash", {
            error_class: crash.kind,
            signature: crash.signature,
            top_symbol: crash.top_symbol,
            app_version: crash.app_version,
            occurred_at: crash.occurred_at,
          });
        }
      })
      .catch(() => {});
  }, []);
  return null;
}

/** Forwards the boot records of earlier launches to product analytics, once per start. */
export function BootRecordForwarder() {
  useEffect(() => {
    if (!inDesktopShell()) return;
    backend
      .bootTakePendingRecords()
      .then((records) => {
        for (const record of Array.isArray(records) ? records : []) {
          track("desktop_boot_outcome", {
            outcome: record.outcome,
            recovery: record.recovery,
            recovery_attempted: record.recovery !== null && record.recovery !== undefined,
            state_cleared: record.state_cleared,
            app_version: record.app_version,
            occurred_at: record.occurred_at,
            watched_ms: record.watched_ms,
          });
        }
      })
      .catch(() => {});
  }, []);
  return null;
}
