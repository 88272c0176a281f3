import type { Result } from "../lib/ipc";

// Where a start goes: the update page, the fork, the sign-in front door or the shell.

export type StartRoute = "update-required" | "who-for" | "shell" | "sign-in";
export type SessionVerdict = "usable" | "signed-out" | "undetermined";

export const SESSION_PROBE_ATTEMPTS = 3;
export const SESSION_PROBE_TIMEOUT_MS = 10_000;
export const SESSION_PROBE_BACKOFF_MS = 200;

export interface StartDeps {
  anyUsableSession: () => Promise<Result<boolean | null, string>>;
  clientUpdateStatus: () => Promise<Result<{ update_required: boolean }, string>>;
  tenantList: () => Promise<unknown[]>;
  currentUser: () => Promise<Result<{ organization_id?: string | null } | null, string>>;
  report: (event: string, surface: string, action: string, detail: string) => void;
  wait: (ms: number) => Promise<void>;
  /** Resolves to "timeout" after `ms`. */
  timeout: (ms: number) => Promise<"timeout">;
}

export async function probeSession(deps: StartDeps): Promise<SessionVerdict> {
  for (let attempt = 1; attempt <= SESSION_PROBE_ATTEMPTS; attempt += 1) {
    try {
      const answer = await Promise.race([deps.anyUsableSession(), deps.timeout(SESSION_PROBE_TIMEOUT_MS)]);
      if (answer !== "timeout" && answer.status === "ok") return answer.data === true ? "usable" : "signed-out";
    } catch {
      // A rejection is retried like an error answer.
    }
    if (attempt < SESSION_PROBE_ATTEMPTS) await deps.wait(SESSION_PROBE_BACKOFF_MS * attempt);
  }
  return "undetermined";
}

async function probeUpdate(deps: StartDeps): Promise<boolean> {
  try {
    const answer = await deps.clientUpdateStatus();
    return answer.status === "ok" && answer.data.update_required === true;
  } catch {
    return false;
  }
}

export async function decideStart(deps: StartDeps): Promise<StartRoute> {
  try {
    const [session, updateRequired] = await Promise.all([probeSession(deps), probeUpdate(deps)]);
    if (session === "undetermined") {
      deps.report("boot-gate", "root", "session-probe-undetermined", "no verdict after 3 attempts; routing to sign-in");
    }
    let hasWorkspace = true;
    let organization: string | null | undefined;
    if (session === "usable") {
      try {
        const tenants = await deps.tenantList();
        hasWorkspace = !(Array.isArray(tenants) && tenants.length === 0);
      } catch {
        hasWorkspace = true;
      }
      try {
        const user = await deps.currentUser();
        organization = user.status === "ok" ? user.data?.organization_id : undefined;
      } catch {
        organization = undefined;
      }
    }
    if (updateRequired) return "update-required";
    if (session === "usable" && !organization && !hasWorkspace) return "who-for";
    if (session === "usable") return "shell";
    return "sign-in";
  } catch {
    return "sign-in";
  }
}

export const START_ROUTE_PATHS: Record<Exclude<StartRoute, "shell">, string> = {
  "update-required": "/onboarding/update-required/",
  "who-for": "/onboarding/who-for/",
  "sign-in": "/onboarding/sign-in/",
};
