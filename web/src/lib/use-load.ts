import { useCallback, useEffect, useRef, useState } from "react";
import { inDesktopShell } from "../bridge";
import { errorText, type Result } from "./ipc";

export type Load<T> =
  | { state: "preview" }
  | { state: "loading"; slow?: boolean }
  | { state: "ok"; data: T }
  | { state: "error"; error: string };

/** How long a read may take before the surface says it is slow (not failed) while it waits on. */
export const SLOW_READ_MS = 4000;

/**
 * Reads something from the back end for a surface: loading, then the answer or the error text;
 * a read still out after SLOW_READ_MS is marked slow, so the surface can say it is still coming;
 * outside the desktop shell it stays in preview and calls nothing. An answer that arrives after
 * the surface unmounted, or after a newer read began, is dropped.
 */
export function useLoad<T>(
  read: () => Promise<Result<T, string>>,
  deps: readonly unknown[],
  enabled = true,
): Load<T> & { retry: () => void } {
  const [load, setLoad] = useState<Load<T>>(() => (inDesktopShell() ? { state: "loading" } : { state: "preview" }));
  const [attempt, setAttempt] = useState(0);
  const readRef = useRef(read);
  readRef.current = read;

  useEffect(() => {
    if (!inDesktopShell()) {
      setLoad({ state: "preview" });
      return;
    }
    if (!enabled) return;
    let live = true;
    setLoad({ state: "loading" });
    const slow = setTimeout(() => {
      if (live) setLoad((now) => (now.state === "loading" ? { state: "loading", slow: true } : now));
    }, SLOW_READ_MS);
    readRef
      .current()
      .then((answer) => {
        if (!live) return;
        setLoad(answer.status === "ok" ? { state: "ok", data: answer.data } : { state: "error", error: answer.error });
      })
      .catch((e) => {
        if (live) setLoad({ state: "error", error: errorText(e) });
      })
      .finally(() => clearTimeout(slow));
    return () => {
      live = false;
      clearTimeout(slow);
    };
    // The caller names what the read depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, attempt, enabled]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { ...load, retry };
}

/** Wraps a bare-answer call (one that throws on failure) as a result. */
export async function settleBare<T>(run: () => Promise<T>): Promise<Result<T, string>> {
  try {
    return { status: "ok", data: await run() };
  } catch (e) {
    return { status: "error", error: errorText(e) };
  }
}
