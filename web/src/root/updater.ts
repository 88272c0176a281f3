// The update check of the root layer. The shell's updater (check, download-and-install,
// relaunch) is reached through `shellUpdater()`; the banner learns of an update from its own
// checks only (nothing here listens for the back end's hourly announcement). The checker around
// it keeps one check at a time,
// bounds each one, and never checks again once an install has begun.

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface ShellUpdate {
  version: string;
  currentVersion: string;
  /** False when the shell cannot install in place: the member is sent to the download page. */
  installable?: boolean;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface ShellUpdater {
  check(): Promise<ShellUpdate | null>;
  relaunch(): Promise<void>;
}


const NOT_INSTALLABLE = "This build of Velmoria cannot install updates by itself.";

/** The shell's own updater command behind the check. */
export const UPDATER_CHECK = "plugin:updater|check";

/**
 * The updater of this desktop shell, asked through its plugin command: the shell reads the signed
 * update manifest and answers the newer version (with `version` and `currentVersion`) or null. It
 * does not download or install: the update is offered as a download. A refused or failed check
 * rejects, as the shell's answer does.
 */
export function pluginUpdater(call: (cmd: string) => Promise<unknown>): ShellUpdater {
  return {
    check: async () => {
      const answer = await call(UPDATER_CHECK);
      if (typeof answer !== "object" || answer === null) return null;
      const { version, currentVersion } = answer as Record<string, unknown>;
      if (typeof version !== "string" || version.trim() === "") return null;
      return {
        version: version.trim(),
        currentVersion: typeof currentVersion === "string" ? currentVersion : "",
        installable: false,
        downloadAndInstall: () => Promise.reject(new Error(NOT_INSTALLABLE)),
      };
    },
    relaunch: () => Promise.reject(new Error(NOT_INSTALLABLE)),
  };
}

// The shell's updater, installed at start-up (main.tsx) inside the desktop shell. Without one the
// banner never checks, and nothing is shown.
let installedUpdater: ShellUpdater | null = null;

export function setShellUpdater(updater: ShellUpdater | null): void {
  installedUpdater = updater;
}

export function shellUpdater(): ShellUpdater | null {
  return installedUpdater;
}

export const CHECK_INTERVAL_MS = 3_600_000;
export const FOCUS_RECHECK_AFTER_MS = 300_000;
export const CHECK_TIMEOUT_MS = 30_000;

export interface CheckerDeps {
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  onUpdate: (update: ShellUpdate | null) => void;
  onNewVersion: (version: string) => void;
  warn: (message: string) => void;
}

export class UpdateChecker {
  private running = false;
  private installing = false;
  private lastCheck: number | null = null;
  private readonly announced = new Set<string>();

  constructor(
    private readonly updater: ShellUpdater,
    private readonly deps: CheckerDeps,
  ) {}

  /** Runs one check unless one is running or an install has begun. */
  async check(): Promise<void> {
    if (this.running || this.installing) return;
    this.running = true;
    this.lastCheck = this.deps.now();
    let timer: unknown;
    const timeout = new Promise<"timeout">((resolve) => {
      timer = this.deps.setTimer(() => resolve("timeout"), CHECK_TIMEOUT_MS);
    });
    try {
      const outcome = await Promise.race([this.updater.check(), timeout]);
      if (outcome === "timeout") {
        this.deps.warn(`updater check timed out after ${CHECK_TIMEOUT_MS}ms`);
        return;
      }
      if (this.installing) return;
      if (outcome && !this.announced.has(outcome.version)) {
        this.announced.add(outcome.version);
        this.deps.onNewVersion(outcome.version);
      }
      this.deps.onUpdate(outcome);
    } catch (e) {
      this.deps.warn(`updater check failed: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      this.deps.clearTimer(timer);
      this.running = false;
    }
  }

  /** On focus or on becoming visible: check when the last check is old enough. */
  checkIfStale(): Promise<void> {
    if (this.lastCheck !== null && this.deps.now() - this.lastCheck < FOCUS_RECHECK_AFTER_MS) return Promise.resolve();
    return this.check();
  }

  beginInstall(): void {
    this.installing = true;
  }

  endInstall(): void {
    this.installing = false;
  }

  isRunning(): boolean {
    return this.running;
  }
}

/** Downloaded share in whole percent, kept between 0 and 99 while the download runs. */
export function downloadPercent(downloaded: number, total: number | null | undefined): number | null {
  if (!total || total <= 0) return null;
  return Math.min(99, Math.max(0, Math.floor((downloaded / total) * 100)));
}
