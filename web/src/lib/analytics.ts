import { RawKeys, SessionKeys } from "./storage";

// Product analytics, sent by the interface only. Nothing leaves the window without a project key
// compiled into the build, after the member opted out, or while automation drives the webview.

export type AnalyticsProperties = Record<string, unknown>;

export interface AnalyticsEnvironment {
  projectKey: string | undefined;
  host: string;
  fetch: (url: string, init: RequestInit) => Promise<unknown>;
  localStorage: () => Storage;
  sessionStorage: () => Storage;
  automated: () => boolean;
  crypto: () => Crypto | undefined;
}

export const DEFAULT_ANALYTICS_HOST = "https://us.i.posthog.com";

export interface Analytics {
  capture(event: string, properties?: AnalyticsProperties): void;
  /** Writes or removes the opt-out; answers whether that choice persisted. */
  setOptedOut(optOut: boolean): boolean;
  isOptedOut(): boolean;
}

function randomId(prefix: string, crypto: Crypto | undefined): string | undefined {
  if (!crypto) return undefined;
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  if (typeof crypto.getRandomValues !== "function") return undefined;
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return prefix + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function createAnalytics(env: AnalyticsEnvironment): Analytics {
  // Once storage could not be read, the member counts as opted out for the rest of the window.
  let storageFailed = false;

  function isOptedOut(): boolean {
    if (storageFailed) return true;
    try {
      return env.localStorage().getItem(RawKeys.analyticsOptOut) === "1";
    } catch {
      storageFailed = true;
      return true;
    }
  }

  function sessionId(): string | undefined {
    try {
      const store = env.sessionStorage();
      const existing = store.getItem(SessionKeys.analyticsSessionId);
      if (existing) return existing;
      const fresh = randomId("session-", env.crypto());
      if (!fresh) return undefined;
      store.setItem(SessionKeys.analyticsSessionId, fresh);
      return fresh;
    } catch {
      return undefined;
    }
  }

  function installId(): string | undefined {
    try {
      const store = env.localStorage();
      const existing = store.getItem(RawKeys.analyticsInstallId);
      if (existing) return existing;
      const fresh = randomId("install-", env.crypto());
      if (!fresh) return undefined;
      store.setItem(RawKeys.analyticsInstallId, fresh);
      return fresh;
    } catch {
      return undefined;
    }
  }

  return {
    isOptedOut,
    capture(event, properties = {}) {
      if (!env.projectKey) return;
      if (isOptedOut()) return;
      let automated = true;
      try {
        automated = env.automated();
      } catch {
        // Unknown counts as automated: better to send nothing.
      }
      if (automated) return;
      const session = sessionId();
      if (!session) return;
      const distinct = installId() ?? session;
      const body = {
        api_key: env.projectKey,
        event,
        distinct_id: distinct,
        properties: { ...properties, surface: "desktop", session_id: session },
      };
      try {
        env
          .fetch(`${env.host.replace(/\/+$/, "")}/i/v0/e/`, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify(body),
            keepalive: true,
          })
          .catch(() => {});
      } catch {
        // Failures of analytics are never the member's problem.
      }
    },
    setOptedOut(optOut) {
      try {
        const store = env.localStorage();
        if (optOut) store.setItem(RawKeys.analyticsOptOut, "1");
        else store.removeItem(RawKeys.analyticsOptOut);
        return true;
      } catch {
        storageFailed = true;
        return false;
      }
    },
  };
}

/**
 * The first 16 lower-case hexadecimal characters of the SHA-256 of an id, for event properties
 * that must not carry the id itself; empty when the webview offers no digest.
 */
export async function hashForAnalytics(id: string, crypto: Crypto | undefined = globalThis.crypto): Promise<string> {
  if (!crypto?.subtle) return "";
  try {
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(id));
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0"))
      .join("")
      .slice(0, 16);
  } catch {
    return "";
  }
}

export const analytics: Analytics = createAnalytics({
  projectKey: import.meta.env.NEXT_PUBLIC_POSTHOG_KEY as string | undefined,
  host: (import.meta.env.NEXT_PUBLIC_POSTHOG_HOST as string | undefined) || DEFAULT_ANALYTICS_HOST,
  fetch: (url, init) => globalThis.fetch(url, init),
  localStorage: () => window.localStorage,
  sessionStorage: () => window.sessionStorage,
  automated: () => navigator.webdriver === true,
  crypto: () => globalThis.crypto,
});

/** Shorthand for the app-wide instance. */
export function track(event: string, properties?: AnalyticsProperties): void {
  analytics.capture(event, properties);
}
