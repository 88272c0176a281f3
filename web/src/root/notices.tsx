import { useEffect, useRef, useState } from "react";
import { inDesktopShell } from "../bridge";
import { commands } from "../generated/commands";
import { useNavigationGuard } from "../guard/navigation-guard";
import { useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend, type DiagnosticsInbox, type RollbackEvent } from "../lib/backend";
import { errorText, fireAndForget } from "../lib/ipc";
import { links } from "../lib/settings";
import { RawKeys, readRaw } from "../lib/storage";
import { Button } from "../components/ui/Button";
import { Banner } from "../components/ui/Notice";
import { useRouter } from "../routing/router";
import {
  acknowledge,
  countsAreFloors,
  noticeTitle,
  readAcknowledgement,
  shouldShowNotice,
  summaryText,
  verdict,
  type Verdict,
} from "./diagnostics";
import { noticeTexts } from "./notices-texts";
import { UpdateChecker, CHECK_INTERVAL_MS, downloadPercent, shellUpdater, type ShellUpdate, type ShellUpdater } from "./updater";
import { FailureText } from "../components/FailureText";

/** Tells the member that a failed update was undone (or could not be). */
export function UpdateRollbackNotice() {
  const t = useTexts(noticeTexts);
  const [last, setLast] = useState<RollbackEvent | null>(null);
  useEffect(() => {
    if (!inDesktopShell()) return;
    let mounted = true;
    backend
      .updateRollbackTakeEvents()
      .then((events) => {
        const list = Array.isArray(events) ? events : [];
        for (const e of list) {
          track("desktop_update_rolled_back", {
            outcome: e.outcome,
            trigger: e.trigger,
            failed_version: e.failed_version,
            restored_version: e.restored_version,
            error: e.error,
            occurred_at: e.occurred_at,
          });
        }
        if (mounted && list.length > 0) setLast(list[list.length - 1]);
      })
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);
  if (!last) return null;
  const dismiss = <Button onClick={() => setLast(null)}>{t.gotIt}</Button>;
  return last.outcome === "rolled_back" ? (
    <Banner title={t.rolledBackTitle} actions={dismiss}>
      {t.rolledBackBody(last.failed_version, last.restored_version)}
    </Banner>
  ) : (
    <Banner title={t.rollbackFailedTitle} tone="alert" actions={dismiss}>
      {t.rollbackFailedBody(last.restored_version)}
    </Banner>
  );
}

function verdictText(t: (typeof noticeTexts)["en"], v: Verdict): string {
  switch (v.kind) {
    case "noFreezeEvidence":
      return t.verdictNoEvidence;
    case "newerBuild":
      return t.verdictNewer(v.current);
    case "oneScreen":
      return t.verdictOneScreen(v.current, v.screen, v.count);
    case "thisBuild":
      return t.verdictThisBuild(v.current);
    case "cannotTell": {
      const why = {
        unreadableLocation: t.whyUnreadableLocation,
        unreadableCurrent: t.whyUnreadableCurrent,
        reportWithoutVersion: t.whyReportWithoutVersion,
        noVersions: t.whyNoVersions,
        unreadableListedVersion: t.whyUnreadableListedVersion,
        unlistedVersion: t.whyUnlistedVersion,
        unreadableReports: t.whyUnreadableReports,
        mixed: t.whyMixed,
      }[v.why];
      return t.verdictCannotTell(why);
    }
  }
}

type ExportState =
  | { step: "idle" }
  | { step: "explain" }
  | { step: "saving" }
  | { step: "saved"; path: string }
  | { step: "cancelled" }
  | { step: "failed"; text: string };

/** Tells the member about hangs and crashes captured on this computer. */
export function DiagnosticsNotice() {
  const t = useTexts(noticeTexts);
  const { navigate } = useRouter();
  const [inbox, setInbox] = useState<DiagnosticsInbox | null>(null);
  const [hidden, setHidden] = useState(false);
  const [answer, setAnswer] = useState<string | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const [exporting, setExporting] = useState<ExportState>({ step: "idle" });
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!inDesktopShell()) return;
    let mounted = true;
    backend
      .diagnosticsInbox()
      .then((result) => {
        if (mounted && result.status === "ok") setInbox(result.data);
      })
      .catch(() => {});
    backend
      .clientUpdateStatus()
      .then((result) => {
        if (mounted && result.status === "ok") setRunning(result.data.current_version);
      })
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);

  if (!inbox || hidden || !shouldShowNotice(inbox, readAcknowledgement(readRaw(RawKeys.diagnosticsAcknowledged)))) return null;

  const title = { trouble: t.diagTrouble, paused: t.diagPaused, idle: t.diagIdle, notFrozen: t.diagNotFrozen }[noticeTitle(inbox)];
  const freezes = Math.max(0, inbox.hang_count - inbox.starved_count);
  const close = () => {
    acknowledge(inbox);
    setHidden(true);
  };
  const summary = () => summaryText(inbox, running);
  const copySummary = () => {
    navigator.clipboard
      ?.writeText(summary())
      .then(() => setCopied(true))
      .catch(() => {});
  };
  const save = () => {
    setExporting({ step: "saving" });
    backend
      .diagnosticsExportBundle(
        inbox.reports.map((r) => r.id),
        true,
      )
      .then((result) => {
        if (result.status === "error") return setExporting({ step: "failed", text: result.error });
        if (result.data === null) return setExporting({ step: "cancelled" });
        setExporting({ step: "saved", path: result.data.path });
        if (links.support) fireAndForget(() => commands.openExternalUrl(links.support));
      })
      .catch((e) => setExporting({ step: "failed", text: errorText(e) }));
  };

  return (
    <Banner
      title={title}
      tone="warning"
      actions={
        <>
          <Button onClick={() => setAnswer(verdictText(t, verdict(inbox, running)))}>{t.askPelbrin}</Button>
          <Button onClick={() => setExporting({ step: "explain" })}>{t.reportIt}</Button>
          <Button
            onClick={() => {
              close();
              navigate("/settings/#settings-diagnostics");
            }}
          >
            {t.reviewThem}
          </Button>
          <Button kind="ghost" onClick={close}>
            {t.gotIt}
          </Button>
        </>
      }
    >
      <p>
        {t.diagCounts(countsAreFloors(inbox), freezes, inbox.crash_count)}
        {inbox.starved_count > 0 && ` ${t.diagStarved(inbox.starved_count)}`} {t.diagPrivacy}
      </p>
      {answer && <p className="banner-answer">{answer}</p>}
      {exporting.step === "explain" && (
        <div>
          <p>{t.reportExplain}</p>
          <Button kind="primary" onClick={save}>
            {t.chooseWhere}
          </Button>
        </div>
      )}
      {exporting.step === "saving" && <p aria-busy="true">{t.chooseWhere}…</p>}
      {exporting.step === "saved" && (
        <p>
          {t.savedTo(exporting.path)} {links.supportEmail ? t.emailIt(links.supportEmail) : t.emailItNoAddress}{" "}
          <Button onClick={copySummary}>{copied ? "✓" : t.copySummary}</Button>
        </p>
      )}
      {exporting.step === "cancelled" && <p>{t.saveCancelled}</p>}
      {exporting.step === "failed" && (
        <p>
          {t.saveFailed(exporting.text)} <Button onClick={copySummary}>{copied ? "✓" : t.copySummary}</Button>
        </p>
      )}
    </Banner>
  );
}

type Phase = "arming" | "downloading" | "installing" | "restarting";

type InstallState =
  | { step: "offer" }
  | { step: "working"; phase: Phase; percent: number | null }
  | { step: "installed"; postponed: boolean }
  | { step: "failed"; text: string };

/** Offers a newer version found by the shell's updater and installs it on the member's word. */
export function UpdateBanner({ updater = shellUpdater() }: { updater?: ShellUpdater | null }) {
  const t = useTexts(noticeTexts);
  const guard = useNavigationGuard();
  const [update, setUpdate] = useState<ShellUpdate | null>(null);
  const [dismissed, setDismissed] = useState<Set<string>>(() => new Set());
  const [state, setState] = useState<InstallState>({ step: "offer" });
  const [unarmed, setUnarmed] = useState(false);
  const [cannotUpdate, setCannotUpdate] = useState<{ kind: string | null; version: string } | null>(null);
  const [cannotUpdateHiddenFor, setCannotUpdateHiddenFor] = useState<string | null>(null);
  const checker = useRef<UpdateChecker | null>(null);

  useEffect(() => {
    if (!updater || !inDesktopShell()) return;
    let mounted = true;
    const instance = new UpdateChecker(updater, {
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      onUpdate: (found) => {
        if (mounted) setUpdate(found);
      },
      onNewVersion: (version) => track("updater_update_available", { version }),
      warn: (message) => console.warn(`[updater] ${message}`),
    });
    checker.current = instance;
    void instance.check();
    const interval = setInterval(() => void instance.check(), CHECK_INTERVAL_MS);
    const onFocus = () => void instance.checkIfStale();
    const onVisible = () => {
      if (document.visibilityState === "visible") void instance.checkIfStale();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      mounted = false;
      clearInterval(interval);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [updater]);

  useEffect(() => {
    if (!update) return;
    let mounted = true;
    backend
      .bundleLocationStatus()
      .then((result) => {
        if (mounted && result.status === "ok" && !result.data.updatable_in_place)
          setCannotUpdate({ kind: result.data.kind, version: update.version });
      })
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, [update]);

  if (!update || !updater || dismissed.has(update.version)) return null;
  const version = update.version;

  if (cannotUpdate && state.step === "offer") {
    if (cannotUpdateHiddenFor === version) return null;
    const text =
      cannotUpdate.kind === "mounted_volume" || cannotUpdate.kind === "app_translocation"
        ? t.cannotUpdateMounted
        : cannotUpdate.kind === "app_management_restricted"
          ? t.cannotUpdateRestricted
          : t.cannotUpdateOther;
    return (
      <Banner title={t.cannotUpdateTitle} tone="warning" actions={<Button onClick={() => setCannotUpdateHiddenFor(version)}>{t.gotIt}</Button>}>
        {text}
      </Banner>
    );
  }

  if (update.installable === false) {
    const later = () => {
      setDismissed(new Set([...dismissed, version]));
      track("updater_dismissed", { version });
    };
    return (
      <Banner
        title={t.updateTitle}
        actions={
          <>
            {links.download && (
              <Button kind="primary" onClick={() => fireAndForget(() => commands.openExternalUrl(links.download))}>
                {t.getUpdate}
              </Button>
            )}
            <Button kind="ghost" onClick={later}>
              {t.later}
            </Button>
          </>
        }
      >
        <p>{t.downloadBody(version)}</p>
      </Banner>
    );
  }

  const fail = (e: unknown, phase: Phase) => {
    const message = e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : t.applyFailed;
    setState({ step: "failed", text: message });
    fireAndForget(() => backend.updateRollbackDisarm());
    track("updater_apply_failed", { phase });
    checker.current?.endInstall();
  };

  const restart = () => {
    const ran = guard.attemptNavigation((snapshot) => {
      setState({ step: "working", phase: "restarting", percent: null });
      guard.allowNextUnload(snapshot, async () => {
        await backend
          .updateRollbackRelaunching(version)
          .catch((e) => console.warn(`[updater] relaunch stamp failed: ${errorText(e)}`));
        await updater.relaunch().catch((e) => fail(e, "restarting"));
      });
    });
    if (!ran) {
      setState({ step: "installed", postponed: true });
      track("updater_restart_deferred", { version });
    }
  };

  const install = async () => {
    track("updater_apply_clicked", { version });
    checker.current?.beginInstall();
    let phase: Phase = "arming";
    setState({ step: "working", phase, percent: null });
    try {
      const armed = await backend.updateRollbackArm(version).catch((e) => ({ status: "error" as const, error: errorText(e) }));
      if (armed.status === "ok" && armed.data.status === "blocked") {
        setState({ step: "failed", text: armed.data.detail });
        track("updater_apply_blocked", { version });
        checker.current?.endInstall();
        return;
      }
      if (armed.status === "error" || armed.data.status === "unprotected") {
        setUnarmed(true);
        track("updater_rollback_unarmed", {
          reason: armed.status === "error" ? "ipc" : armed.data.status === "unprotected" ? armed.data.reason : "unknown",
        });
      }
      phase = "downloading";
      let total: number | null = null;
      let downloaded = 0;
      setState({ step: "working", phase, percent: null });
      await update.downloadAndInstall((event) => {
        if (event.event === "Started") total = event.data.contentLength ?? null;
        else if (event.event === "Progress") {
          downloaded += event.data.chunkLength;
          setState({ step: "working", phase: "downloading", percent: downloadPercent(downloaded, total) });
        } else {
          phase = "installing";
          setState({ step: "working", phase, percent: null });
        }
      });
      phase = "restarting";
      restart();
    } catch (e) {
      fail(e, phase);
    }
  };

  const buttonLabel = (s: InstallState) =>
    s.step !== "working"
      ? t.install
      : s.phase === "downloading"
        ? `${t.downloading}${s.percent !== null ? ` ${s.percent}%` : ""}`
        : s.phase === "installing"
          ? t.installing
          : s.phase === "restarting"
            ? t.restarting
            : t.install;

  if (state.step === "installed") {
    return (
      <Banner title={t.updateTitle} actions={<Button kind="primary" onClick={restart}>{t.restartNow}</Button>}>
        <p>{t.installedBody(version)}</p>
        {state.postponed && <p>{t.postponed}</p>}
      </Banner>
    );
  }

  return (
    <Banner
      title={t.updateTitle}
      tone={state.step === "failed" ? "alert" : "info"}
      actions={
        <>
          <Button kind="primary" busy={state.step === "working"} onClick={() => void install()}>
            {buttonLabel(state)}
          </Button>
          {state.step !== "working" && (
            <Button
              kind="ghost"
              onClick={() => {
                setDismissed(new Set([...dismissed, version]));
                track("updater_dismissed", { version });
              }}
            >
              {t.later}
            </Button>
          )}
        </>
      }
    >
      <p>{state.step === "working" ? t.keepOpen : t.updateBody(version)}</p>
      {unarmed && <p>{t.unarmed}</p>}
      {state.step === "failed" && <p className="banner-error"><FailureText text={state.text} /></p>}
    </Banner>
  );
}
