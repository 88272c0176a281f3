import { useState } from "react";
import { errorText, type Result } from "./ipc";

/**
 * One call at a time from a form or a card: busy while it runs, the refusal or the bridge fault
 * kept as the error, and `done` with the data once the call succeeds.
 */
export function useAct() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = async <T>(run: () => Promise<Result<T, string>>, done: (data: T) => void) => {
    setBusy(true);
    try {
      const answer = await run();
      if (answer.status === "ok") {
        setError(null);
        done(answer.data);
      } else {
        setError(answer.error);
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, act };
}
