import { describe, expect, it } from "vitest";
import type { LinearSourceConfig, LinearSourceStatus } from "../../onboarding/connectors";
import type { Result } from "../../lib/ipc";
import { linearCacheState, linearCredentialState, parseTeamKeys, saveLinear, teamKeyCheck } from "./linear-model";

const degrade = { failure_reason: "rate_limited", last_error: "429", at: "2026-12-01T00:00:00Z" };

describe("the Linear panel's states", () => {
  it.each([
    [{ synced_at: null, issue_count: 0, degrade: null }, "never-synced"],
    [{ synced_at: null, issue_count: 0, degrade }, "first-sync-failed"],
    [{ synced_at: "2026-12-01T00:00:00Z", issue_count: 3, degrade: null }, "healthy"],
    [{ synced_at: "2026-12-01T00:00:00Z", issue_count: 3, degrade }, "stale"],
  ] as const)("cache %j is %s", (cache, state) => {
    expect(linearCacheState(cache)).toBe(state);
  });

  it.each([
    [{ configured: false, api_key_masked: null, updated_at: null }, "none"],
    [{ configured: true, api_key_masked: "…abcd", updated_at: null }, "saved"],
    [{ configured: true, api_key_masked: null, updated_at: "2026-12-01" }, "re-enter"],
  ] as const)("credential %j is %s", (credential, state) => {
    expect(linearCredentialState(credential)).toBe(state);
  });
});

describe("team keys", () => {
  it("splits on commas and spaces, keeps case and drops exact repeats", () => {
    expect(parseTeamKeys(" ENG, eng,OPS  ENG\n,, ")).toEqual(["ENG", "eng", "OPS"]);
    expect(parseTeamKeys("   ")).toEqual([]);
  });

  it("a key missing from a complete list is another workspace's; from a cut-short list it is only unverified", () => {
    const teams = [{ key: "ENG", name: "Engineering" }];
    expect(teamKeyCheck(["ENG", "eng"], { workspace_name: "Acme", url_key: "acme", teams, truncated: false })).toEqual({ foreign: ["eng"], unverified: [] });
    expect(teamKeyCheck(["ENG", "eng"], { workspace_name: "Acme", url_key: "acme", teams, truncated: true })).toEqual({ foreign: [], unverified: ["eng"] });
    expect(teamKeyCheck([], { workspace_name: "Acme", url_key: "acme", teams: [], truncated: false })).toEqual({ foreign: [], unverified: [] });
  });
});

describe("saving a checked key", () => {
  const status: LinearSourceStatus = {
    tenant_id: "ws1",
    config: { enabled: true, team_keys: ["ENG"], max_issues: 50 },
    credential: { configured: true, api_key_masked: "…abcd", updated_at: null },
    cache: { synced_at: "now", issue_count: 2, degrade: null },
  };

  function calls(fail: Partial<Record<"config" | "credential" | "refresh", string>> = {}) {
    const log: string[] = [];
    const answer = <T,>(name: string, data: T): Promise<Result<T, string>> => {
      log.push(name);
      const error = fail[name as keyof typeof fail];
      return Promise.resolve(error ? { status: "error", error } : { status: "ok", data });
    };
    return {
      log,
      api: {
        configSet: (config: LinearSourceConfig) => answer("config", null).finally(() => log.push(JSON.stringify(config))),
        credentialSet: (key: string) => answer("credential", null).finally(() => log.push(key)),
        refresh: () => answer("refresh", { ok: true, status: "ok", issue_count: 2, failure_reason: null }),
        status: () => answer("status", status),
      },
    };
  }

  it("turns the source on, then stores the key, refreshes and reads the status again", async () => {
    const c = calls();
    const outcome = await saveLinear(c.api, { enabled: false, team_keys: ["ENG"], max_issues: 50 }, "lin_api_x");
    expect(c.log).toEqual(["config", '{"enabled":true,"team_keys":["ENG"],"max_issues":50}', "credential", "lin_api_x", "refresh", "status"]);
    expect(outcome).toEqual({ ok: true, refresh: { ok: true, status: "ok", issue_count: 2, failure_reason: null }, refreshError: null, status });
  });

  it.each([
    ["config", ["config", '{"enabled":true,"team_keys":[],"max_issues":200}']],
    ["credential", ["config", '{"enabled":true,"team_keys":[],"max_issues":200}', "credential", "k"]],
  ] as const)("a refused %s write stops there", async (step, log) => {
    const c = calls({ [step]: "The Linear source changed underneath this screen. Reload and try again." });
    const outcome = await saveLinear(c.api, { enabled: true, team_keys: [], max_issues: 200 }, "k");
    expect(outcome).toEqual({ ok: false, step, error: "The Linear source changed underneath this screen. Reload and try again." });
    expect(c.log).toEqual(log);
  });

  it("a failed refresh keeps the saved key and still reads the status", async () => {
    const c = calls({ refresh: "runtime returned 500: boom" });
    const outcome = await saveLinear(c.api, { enabled: true, team_keys: [], max_issues: 200 }, "k");
    expect(outcome).toMatchObject({ ok: true, refresh: null, refreshError: "runtime returned 500: boom", status });
    expect(c.log.at(-1)).toBe("status");
  });

  it("without a new key only the settings are written", async () => {
    const c = calls();
    await saveLinear(c.api, { enabled: true, team_keys: [], max_issues: 200 }, null);
    expect(c.log.filter((l) => l === "credential")).toEqual([]);
  });
});
