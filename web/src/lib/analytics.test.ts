import { describe, expect, it, vi } from "vitest";
import { createAnalytics, hashForAnalytics, type AnalyticsEnvironment } from "./analytics";
import { RawKeys, SessionKeys } from "./storage";

function memoryStorage(): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

function environment(overrides: Partial<AnalyticsEnvironment> = {}) {
  const local = memoryStorage();
  const session = memoryStorage();
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => ({}));
  const env: AnalyticsEnvironment = {
    projectKey: "phc_test",
    host: "https://analytics.example",
    fetch,
    localStorage: () => local,
    sessionStorage: () => session,
    automated: () => false,
    crypto: () => ({ randomUUID: () => "11111111-2222-3333-4444-555555555555" }) as unknown as Crypto,
    ...overrides,
  };
  return { env, fetch, local, session };
}

describe("product analytics", () => {
  it("posts the event with the install id, the session id and surface desktop", () => {
    const { env, fetch, local } = environment();
    local.setItem(RawKeys.analyticsInstallId, "install-abc");
    createAnalytics(env).capture("onboarding_fork_viewed", { via: "gate" });
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe("https://analytics.example/i/v0/e/");
    expect(init.keepalive).toBe(true);
    expect(JSON.parse(init.body as string)).toEqual({
      api_key: "phc_test",
      event: "onboarding_fork_viewed",
      distinct_id: "install-abc",
      properties: { via: "gate", surface: "desktop", session_id: "11111111-2222-3333-4444-555555555555" },
    });
  });

  it.each<[string, (e: ReturnType<typeof environment>) => void]>([
    ["the build has no project key", (e) => (e.env.projectKey = undefined)],
    ["the member opted out", (e) => e.local.setItem(RawKeys.analyticsOptOut, "1")],
    ["automation drives the webview", (e) => (e.env.automated = () => true)],
    ["there is no random source", (e) => (e.env.crypto = () => undefined)],
    [
      "there is no session storage",
      (e) =>
        (e.env.sessionStorage = () => {
          throw new Error("no session storage");
        }),
    ],
  ])("sends nothing when %s", (_case, arrange) => {
    const e = environment();
    arrange(e);
    createAnalytics(e.env).capture("desktop_boot_outcome");
    expect(e.fetch).not.toHaveBeenCalled();
  });

  it("counts unreadable storage as opted out for the rest of the window, even once it reads again", () => {
    const e = environment();
    let broken = true;
    const local = e.local;
    e.env.localStorage = () => {
      if (broken) throw new Error("denied");
      return local;
    };
    const analytics = createAnalytics(e.env);
    analytics.capture("first");
    broken = false;
    analytics.capture("second");
    expect(e.fetch).not.toHaveBeenCalled();
    expect(analytics.isOptedOut()).toBe(true);
  });

  it("makes ids without randomUUID from 16 random bytes, and uses the session id when no install id can be kept", () => {
    const e = environment({
      crypto: () => ({ getRandomValues: (a: Uint8Array) => a.fill(0xab) }) as unknown as Crypto,
    });
    const local = e.local;
    e.env.localStorage = () => ({ ...local, getItem: (k: string) => local.getItem(k), setItem: () => { throw new Error("full"); } }) as Storage;
    createAnalytics(e.env).capture("scope_connected");
    const body = JSON.parse(e.fetch.mock.calls[0][1].body as string);
    expect(body.properties.session_id).toBe(`session-${"ab".repeat(16)}`);
    expect(body.distinct_id).toBe(body.properties.session_id);
    expect(e.session.getItem(SessionKeys.analyticsSessionId)).toBe(body.properties.session_id);
  });

  it("opting out and in writes and removes the key; a failed write counts as opted out", () => {
    const e = environment();
    const analytics = createAnalytics(e.env);
    expect(analytics.setOptedOut(true)).toBe(true);
    expect(e.local.getItem(RawKeys.analyticsOptOut)).toBe("1");
    expect(analytics.setOptedOut(false)).toBe(true);
    expect(e.local.getItem(RawKeys.analyticsOptOut)).toBeNull();
    e.env.localStorage = () => {
      throw new Error("denied");
    };
    expect(analytics.setOptedOut(false)).toBe(false);
    expect(analytics.isOptedOut()).toBe(true);
  });

  it("hashes ids into the first 16 lower-case hex characters of their SHA-256", async () => {
    expect(await hashForAnalytics("abc")).toBe("ba7816bf8f01cfea");
    expect(await hashForAnalytics("abc", undefined)).toBe("ba7816bf8f01cfea");
    expect(await hashForAnalytics("abc", {} as Crypto)).toBe("");
  });
});
