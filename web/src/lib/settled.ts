import { errorText, type Result } from "./ipc";

/** Calls that must not throw into the view: a bridge fault reads as an error answer. */
export async function settled<T>(run: () => Promise<Result<T, string>>): Promise<Result<T, string>> {
  try {
    return await run();
  } catch (e) {
    return { status: "error", error: errorText(e) };
  }
}
