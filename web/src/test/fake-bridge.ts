// A bridge double: answers commands from a table of handlers and records every call. A handler
// that throws a string rejects with that string, as the back end does; an unknown command
// rejects with the back end's "not found" text.

export type Handler = (args: unknown) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: unknown; argCount: number }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
  callsOf(cmd: string): unknown[];
}

// The texts the back end marked as sentences written for a person, as the real bridge keeps them.
const marked = new Set<string>();

/** A rejection's text marked as the back end marks a sentence it wrote for a person: `throw said("…")`. */
export function said(text: string): string {
  marked.add(text);
  return text;
}

/** Forgets every marked text (between tests). */
export function forgetSaid(): void {
  marked.clear();
}

export function installBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const calls: FakeBridge["calls"] = [];
  const subscribed = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls,
    handlers,
    emit(event, payload) {
      for (const handler of [...(subscribed.get(event) ?? [])]) handler(payload);
    },
    listeners: (event) => subscribed.get(event)?.size ?? 0,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
  window.__VELMORIA_BRIDGE__ = {
    invoke(cmd: string, ...rest: unknown[]) {
      calls.push({ cmd, args: rest[0], argCount: rest.length });
      const handler = fake.handlers[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(rest[0]));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    said: (text: string) => marked.has(text),
    listen(event, handler) {
      const set = subscribed.get(event) ?? new Set();
      set.add(handler);
      subscribed.set(event, set);
      return () => set.delete(handler);
    },
  };
  return fake;
}

/** A promise with its resolve and reject exposed, for answers a test releases by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets queued promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i += 1) await Promise.resolve();
}
