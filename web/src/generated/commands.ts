// Generated from the back end's command registry by velmoria-bindgen. Do not edit by hand:
// run `cmake --build <build folder> --target bindings` after changing a command or record.
/* eslint-disable */
import { invoke } from "../bridge";

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

// A rejection that is the back end's error value becomes an error result; a script error (a
// fault of the bridge itself) is thrown on unchanged.
async function settle<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as E };
  }
}

export const commands = {
  async readFile(path: string): Promise<Result<string, string>> {
    return settle(invoke("read_file", { path }));
  },
  async writeFile(path: string, contents: string): Promise<Result<null, string>> {
    return settle(invoke("write_file", { path, contents }));
  },
  async shellExec(cmd: string, args: string[]): Promise<Result<ShellStubOutput, string>> {
    return settle(invoke("shell_exec", { cmd, args }));
  },
  /**
   * Clears the pending deep-link navigation only when it is still the generation the interface
   * accepted; answers false, clearing nothing, when a newer link replaced it.
   */
  async acknowledgePendingDeepLinkNav(generation: string): Promise<Result<boolean, string>> {
    return settle(invoke("acknowledge_pending_deep_link_nav", { generation }));
  },
  /**
   * Answers the pending deep-link navigation without clearing it; null when there is none.
   */
  async peekPendingDeepLinkNav(): Promise<Result<PendingDeepLinkNavEntry | null, string>> {
    return settle(invoke("peek_pending_deep_link_nav"));
  },
  /**
   * Opens `url` in the member's default browser. The address is checked first (not empty, no
   * white space or control characters, https only, with a host); the hand-over to the desktop
   * runs on a worker.
   */
  async openExternalUrl(url: string): Promise<Result<null, string>> {
    return settle(invoke("open_external_url", { url }));
  },
};

/**
 * A deep-link navigation waiting for the interface to confirm it.
 */
export type PendingDeepLinkNavEntry = { generation: string; path: string; };

export type ShellStubOutput = { stdout: string; stderr: string; status: number; };
