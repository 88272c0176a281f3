import { invoke } from "../bridge";
import type { Result } from "../generated/commands";

export type { Result };

/** A command's error answer, thrown by `unwrap`. */
export class IpcError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "IpcError";
  }
}

/** The answer of an "ok" result; an error result is thrown as an `IpcError` carrying its text. */
export function unwrap<T, E>(result: Result<T, E>): T {
  if (result.status === "ok") return result.data;
  throw new IpcError(typeof result.error === "string" ? result.error : JSON.stringify(result.error));
}

/**
 * Invokes a command the way the generated client does: the back end's rejection (a plain value)
 * becomes an error result; a script Error is a fault of the bridge and is thrown on.
 */
/** The same result with its success value reshaped; an error passes through as it is. */
export function mapOk<T, U, E>(result: Result<T, E>, reshape: (data: T) => U): Result<U, E> {
  return result.status === "ok" ? { status: "ok", data: reshape(result.data) } : result;
}

export async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<Result<T, string>> {
  try {
    return { status: "ok", data: (await invoke(cmd, args)) as T };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: typeof e === "string" ? e : JSON.stringify(e) };
  }
}

/** Invokes a command for its bare answer; any rejection throws. */
export async function callBare<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return (await invoke(cmd, args)) as T;
}

/** The text to show for anything a command call threw or answered as its error. */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

/** The back end's answer for a command this build does not carry (yet). */
export function isCommandNotFound(text: string): boolean {
  return /^Command \S+ not found$/.test(text.trim());
}

/** Runs a call whose failure does not matter (reports, breadcrumbs, acknowledgements). */
export function fireAndForget(run: () => Promise<unknown>): void {
  try {
    run().catch(() => {});
  } catch {
    // A synchronous throw is as unimportant as a rejection here.
  }
}
