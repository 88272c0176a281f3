import type { Result } from "../lib/ipc";

// The boot watchdog waits for the interface to say a real screen is on the document; until it
// hears so it may try to recover the window. These loops tell it, and stop at the first "ok".

export const PAINTED_MARKER = "data-velmoria-painted";

/** True when an element carrying the paint marker is on the document with a real size. */
export function hasPaintedScreen(doc: Document = document): boolean {
  for (const element of doc.querySelectorAll(`[${PAINTED_MARKER}]`)) {
    const box = element.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) return true;
  }
  return false;
}

export interface PaintReportDeps {
  report: () => Promise<Result<unknown, string>>;
  isPainted: () => boolean;
  /** Resolves at the next animation frame, or earlier when the window is hidden. */
  nextFrame: () => Promise<void>;
  wait: (ms: number) => Promise<void>;
  cancelled: () => boolean;
}

export const FIRST_PAINT_ATTEMPTS = 100;
export const PAINT_RETRY_MS = 250;

/** Answers whether the back end acknowledged the paint. */
export async function reportFirstPaint(deps: PaintReportDeps, attempts = FIRST_PAINT_ATTEMPTS): Promise<boolean> {
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    await deps.nextFrame();
    if (deps.cancelled()) return false;
    if (deps.isPainted()) {
      try {
        const answer = await deps.report();
        if (answer.status === "ok") return true;
      } catch {
        // A failed report is tried again like an error answer.
      }
    }
    if (deps.cancelled()) return false;
    await deps.wait(PAINT_RETRY_MS);
  }
  return false;
}

export const ROOT_ERROR_ATTEMPTS = 8;

/** The root error page's report: a few tries, no paint test (the card itself is the screen). */
export async function reportRootError(
  report: () => Promise<Result<unknown, string>>,
  wait: (ms: number) => Promise<void>,
): Promise<boolean> {
  for (let attempt = 0; attempt < ROOT_ERROR_ATTEMPTS; attempt += 1) {
    try {
      if ((await report()).status === "ok") return true;
    } catch {
      // Tried again below.
    }
    if (attempt + 1 < ROOT_ERROR_ATTEMPTS) await wait(PAINT_RETRY_MS);
  }
  return false;
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The next animation frame; a hidden window has none, so a 250 ms check lets the wait end. */
export function nextAnimationFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearInterval(check);
      resolve();
    };
    const check = setInterval(() => {
      if (document.visibilityState === "hidden") finish();
    }, PAINT_RETRY_MS);
    // A page being torn down (or a test environment after its end) may have no frames left to give.
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(finish);
    else finish();
  });
}
