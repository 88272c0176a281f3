import { useRef, useState } from "react";
import type { Result } from "./ipc";
import { broadcast, BroadcastEvents, useBroadcast } from "./events";
import { useLoad, type Load } from "./use-load";

/**
 * Tells every mounted surface that a linked subscription account or a program's login changed, so
 * what they show of this computer's accounts is read again.
 */
export function machineAccountTruthChanged(): void {
  broadcast(BroadcastEvents.machineAccountTruthChanged);
}

function sameDeps(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

/**
 * A read of this computer's accounts or programs that is made again whenever they change. While a
 * re-read runs, the last answer stays on screen, so nothing flickers or loses its state; a change of
 * `deps` starts over from loading.
 */
export function useMachineAccountLoad<T>(
  read: () => Promise<Result<T, string>>,
  deps: readonly unknown[],
): Load<T> & { retry: () => void } {
  const [changes, setChanges] = useState(0);
  useBroadcast(BroadcastEvents.machineAccountTruthChanged, () => setChanges((n) => n + 1));
  const load = useLoad(read, [...deps, changes]);
  const last = useRef<{ deps: readonly unknown[]; data: T } | null>(null);
  if (load.state === "ok") last.current = { deps, data: load.data };
  else if (load.state !== "loading") last.current = null;
  if (load.state === "loading" && last.current && sameDeps(last.current.deps, deps)) {
    return { state: "ok", data: last.current.data, retry: load.retry };
  }
  return load;
}
