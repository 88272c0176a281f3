import { describe, expect, it, vi } from "vitest";
import type { Result } from "../lib/ipc";
import { decideStart, type StartDeps } from "./start-decision";

const ok = <T,>(data: T): Result<T, string> => ({ status: "ok", data });
const err = (error: string): Result<never, string> => ({ status: "error", error });

function deps(overrides: Partial<StartDeps> = {}) {
  const report = vi.fn();
  const wait = vi.fn(async (_ms: number) => {});
  const base: StartDeps = {
    anyUsableSession: async () => ok(true),
    clientUpdateStatus: async () => ok({ update_required: false }),
    tenantList: async () => [{ tenant_id: "acme" }],
    currentUser: async () => ok({ organization_id: "org_1" }),
    report,
    wait,
    // A probe that never answers loses to the time-out at once, so nothing waits for real.
    timeout: () => new Promise(() => {}),
    ...overrides,
  };
  return { deps: base, report, wait };
}

describe("the start-up decision", () => {
  it.each<[string, Partial<StartDeps>, string]>([
    ["a usable session with a workspace opens the shell", {}, "shell"],
    ["no usable session goes to sign-in", { anyUsableSession: async () => ok(false) }, "sign-in"],
    ["a null session answer counts as signed out", { anyUsableSession: async () => ok(null) }, "sign-in"],
    [
      "a usable session with an empty organisation and no workspace goes to the fork",
      { currentUser: async () => ok({ organization_id: "" }), tenantList: async () => [] },
      "who-for",
    ],
    [
      "the same session with one workspace opens the shell",
      { currentUser: async () => ok({ organization_id: "" }), tenantList: async () => [{ tenant_id: "solo" }] },
      "shell",
    ],
    [
      "a failed workspace read counts as having one",
      {
        currentUser: async () => ok({ organization_id: null }),
        tenantList: async () => {
          throw "tenant list failed";
        },
      },
      "shell",
    ],
    [
      "a required update wins even for a signed-out member",
      { anyUsableSession: async () => ok(false), clientUpdateStatus: async () => ok({ update_required: true }) },
      "update-required",
    ],
    [
      "a rejected update probe counts as no update",
      {
        clientUpdateStatus: async () => {
          throw "gone";
        },
      },
      "shell",
    ],
  ])("%s", async (_case, overrides, expected) => {
    expect(await decideStart(deps(overrides).deps)).toBe(expected);
  });

  it("retries a failing session probe twice, backing off 200 then 400 ms, then routes to sign-in and reports once", async () => {
    const probe = vi.fn(async () => err("keychain unavailable"));
    const { deps: d, report, wait } = deps({ anyUsableSession: probe });
    expect(await decideStart(d)).toBe("sign-in");
    expect(probe).toHaveBeenCalledTimes(3);
    expect(wait.mock.calls.map((c) => c[0])).toEqual([200, 400]);
    expect(report).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenCalledWith("boot-gate", "root", "session-probe-undetermined", "no verdict after 3 attempts; routing to sign-in");
  });

  it("gives up on a probe that times out three times", async () => {
    const { deps: d, report } = deps({
      anyUsableSession: () => new Promise(() => {}),
      timeout: async () => "timeout" as const,
    });
    expect(await decideStart(d)).toBe("sign-in");
    expect(report).toHaveBeenCalledWith("boot-gate", "root", "session-probe-undetermined", expect.any(String));
  });

  it("a probe that recovers on its second attempt decides normally, without a report", async () => {
    const probe = vi.fn().mockRejectedValueOnce("transport").mockResolvedValueOnce(ok(true));
    const { deps: d, report } = deps({ anyUsableSession: probe });
    expect(await decideStart(d)).toBe("shell");
    expect(report).not.toHaveBeenCalled();
  });
});
