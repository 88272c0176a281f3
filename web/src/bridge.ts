// The one way to the back end: the script bridge the desktop shell injects before any of our
// scripts run. Its presence is also how the interface knows it runs inside the shell.

export interface VelmoriaBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** Whether a rejection's text is one the back end marked as a sentence written for a person. */
  said?(text: string): boolean;
}

declare global {
  interface Window {
    __VELMORIA_BRIDGE__?: VelmoriaBridge;
  }
}

function bridge(): VelmoriaBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VELMORIA_BRIDGE__;
}

/** True when the desktop shell's bridge is present on this window. */
export function inDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Invokes a command. Resolves with the command's answer and rejects with the back end's error
 * value (a string). Outside the desktop shell it rejects with an Error: that is a fault of the
 * caller, not an answer of the back end.
 */
export function invoke(cmd: string, args?: unknown): Promise<unknown> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(`Cannot invoke ${cmd}: the desktop shell is not present`));
  // Omitted arguments mean no payload at all, not an explicit undefined.
  return args === undefined ? b.invoke(cmd) : b.invoke(cmd, args);
}

/**
 * Whether `text`, as a command was rejected with it, is a sentence the back end wrote for a person
 * (its reply carried the mark): such a text is shown as it is, any other as the general sentence.
 */
export function isSaidForPerson(text: string): boolean {
  try {
    return bridge()?.said?.(text) === true;
  } catch {
    return false;
  }
}

/** Subscribes to a back-end event; answers the function that unsubscribes. */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler);
}
