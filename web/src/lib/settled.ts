import { errorText, type Result } from "./ipc";

/** Calls that must not throw into the view: a bridge fault reads as an error answer. */
export async function settled<T>(run: () => Promise<Result<T, string>>): Promise<Result<T, string>> {
  try {
    return await run();
  } catch (e) {
    return { status: "error", error: errorText(e) };
  }
}

/**
 * Runs a form's or a card's step with its busy flag up, lowered however the step ends; a bridge
 * fault the step throws becomes its error.
 */
export async function whileBusy(setBusy: (busy: boolean) => void, setError: (error: string) => void, step: () => Promise<unknown>): Promise<void> {
  setBusy(true);
  try {
    await step();
  } catch (e) {
    setError(errorText(e));
  } finally {
    setBusy(false);
  }
}
