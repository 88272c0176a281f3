import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { inDesktopShell } from "../bridge";
import { track } from "../lib/analytics";
import { backend, type PersonalStatusResponse, type TenantSummary } from "../lib/backend";
import { BackendEvents, useBackendEvent } from "../lib/events";
import { errorText, fireAndForget, unwrap } from "../lib/ipc";
import { StorageKeys, readStored, writeStored } from "../lib/storage";
import { useLocale } from "../i18n/locale";
import { buildScopes, chooseCurrent, MASTER_SCOPE_ID, needsBackendSwitch, scopeDisplayName, type Scope } from "./scope-model";
import { windowSession } from "./window-session";

export type ScopesStatus = "loading" | "ready" | "failed";

export interface ScopeConnectFailure {
  notProvisioned: boolean;
  text: string;
}

export interface ScopeState {
  scopes: Scope[];
  current: Scope | null;
  setCurrent: (id: string) => Promise<boolean>;
  scopeSwitchPending: boolean;
  isMaster: boolean;
  /** The workspace the back end acts for: the one last signed in to or switched to. */
  activeTenantId: string | null;
  personalGate: { status: PersonalStatusResponse | null; ready: boolean };
  enablePersonalScope: (companyTenantId: string, personalCredential: string) => Promise<boolean>;
  refreshScopes: () => Promise<Scope[]>;
  activateProvisionedScope: (tenantId: string) => Promise<boolean>;
  scopesStatus: ScopesStatus;
  scopeConnectFailure: ScopeConnectFailure | null;
  scopeConnectRetrying: boolean;
  retryScopeConnect: () => Promise<void>;
  personalUnlocked: boolean;
  unlockedPersonalScopeId: string | null;
  unlockPersonal: (scopeId: string) => void;
  lockPersonal: (cause: string) => void;
  sensitiveUnlocked: boolean;
  unlockSensitive: () => void;
  lockSensitive: (cause: string) => void;
}

const ScopeContext = createContext<ScopeState | null>(null);

export const SENSITIVE_IDLE_MS = 300_000;

function isStringId(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

export function ScopeProvider({ children }: { children: ReactNode }) {
  const [scopes, setScopes] = useState<Scope[]>([]);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [status, setStatus] = useState<ScopesStatus>("loading");
  const [personalStatus, setPersonalStatus] = useState<PersonalStatusResponse | null>(null);
  const [personalReady, setPersonalReady] = useState(false);
  const [pendingSwitches, setPendingSwitches] = useState(0);
  const [activeTenantId, setActiveTenantId] = useState<string | null>(null);
  const [failure, setFailure] = useState<ScopeConnectFailure | null>(null);
  const [retrying, setRetrying] = useState(false);
  const [unlockedId, setUnlockedId] = useState<string | null>(windowSession.unlockedPersonalScopeId);
  const [sensitiveUnlocked, setSensitiveUnlocked] = useState(false);

  const mounted = useRef(true);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const latestSwitch = useRef(0);
  const scopesRef = useRef<Scope[]>([]);
  scopesRef.current = scopes;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async (): Promise<{ scopes: Scope[]; tenants: TenantSummary[] } | null> => {
    try {
      const tenants = await backend.tenantList();
      const list = Array.isArray(tenants) ? tenants : [];
      let personal: PersonalStatusResponse | null = null;
      const firstCompany = buildScopes(list, null).find((s) => s.type === "company");
      if (firstCompany) {
        personal = await backend.tenantPersonalStatus(firstCompany.id).catch(() => null);
      }
      const built = buildScopes(list, personal);
      if (!mounted.current) return null;
      // Switches asked for right after this load must already see the new list.
      scopesRef.current = built;
      setPersonalStatus(personal);
      setPersonalReady(true);
      setActiveTenantId(list.find((t) => t.is_active)?.tenant_id ?? null);
      setScopes(built);
      setStatus("ready");
      return { scopes: built, tenants: list };
    } catch {
      if (!mounted.current) return null;
      setScopes([]);
      setStatus("failed");
      setPersonalReady(true);
      return null;
    }
  }, []);

  const store = useCallback((id: string) => {
    writeStored(StorageKeys.activeScopeId, id);
    setCurrentId(id);
  }, []);

  const setCurrent = useCallback(
    (id: string): Promise<boolean> => {
      const target = scopesRef.current.find((s) => s.id === id);
      if (!target) return Promise.resolve(false);
      const token = ++latestSwitch.current;
      if (!needsBackendSwitch(target)) {
        store(id);
        return Promise.resolve(true);
      }
      setPendingSwitches((n) => n + 1);
      const run = chain.current.then(async () => {
        // A switch overtaken by a newer one does nothing.
        if (token !== latestSwitch.current) return false;
        try {
          await backend.tenantSwitch(id);
        } catch {
          return false;
        }
        if (!mounted.current || token !== latestSwitch.current) return false;
        setActiveTenantId(id);
        store(id);
        return true;
      });
      chain.current = run.catch(() => false);
      return run.finally(() => {
        if (mounted.current) setPendingSwitches((n) => n - 1);
      });
    },
    [store],
  );

  // First load: build the scopes, pick the current one, and bring the back end along.
  useEffect(() => {
    if (!inDesktopShell()) {
      setStatus("failed");
      return;
    }
    const switchesBefore = latestSwitch.current;
    void (async () => {
      const loaded = await load();
      if (!loaded) return;
      // A workspace the member (or a just-connected one) chose while the list loaded stands: the
      // remembered one must not overtake it.
      if (latestSwitch.current !== switchesBefore) return;
      const chosen = chooseCurrent(loaded.scopes, readStored<string | null>(StorageKeys.activeScopeId, null, isStringId));
      if (!chosen) return;
      setCurrentId(chosen.id);
      writeStored(StorageKeys.activeScopeId, chosen.id);
      const active = loaded.tenants.find((t) => t.is_active)?.tenant_id ?? null;
      if (needsBackendSwitch(chosen) && active !== chosen.id) {
        const ok = await setCurrent(chosen.id);
        // Overtaken by a newer choice is no failure: that choice goes on.
        const overtaken = latestSwitch.current !== switchesBefore + 1;
        if (!ok && !overtaken && mounted.current) {
          track("scope_restore_failed");
          if (loaded.scopes.some((s) => s.id === MASTER_SCOPE_ID)) store(MASTER_SCOPE_ID);
        }
      }
    })();
  }, [load, setCurrent, store]);

  const refreshScopes = useCallback(async () => {
    const loaded = await load();
    return loaded?.scopes ?? [];
  }, [load]);

  // A stored id that is no longer listed gives way to the current choice, unless a switch
  // toward a new workspace is still on its way.
  useEffect(() => {
    if (status !== "ready" || pendingSwitches > 0) return;
    if (currentId && scopes.some((s) => s.id === currentId)) return;
    const chosen = chooseCurrent(scopes, null);
    if (chosen) store(chosen.id);
  }, [status, scopes, currentId, pendingSwitches, store]);

  const activateProvisionedScope = useCallback(
    async (tenantId: string) => {
      const listed = await refreshScopes();
      if (!listed.some((s) => s.id === tenantId)) return false;
      return setCurrent(tenantId);
    },
    [refreshScopes, setCurrent],
  );

  useBackendEvent(BackendEvents.scopeConnected, (payload) => {
    const tenantId = (payload as { tenant_id?: unknown } | null)?.tenant_id;
    fireAndForget(() => backend.authRouteReport(BackendEvents.scopeConnected, "scope-provider", "activating"));
    track("scope_connected");
    setFailure(null);
    if (isStringId(tenantId)) void activateProvisionedScope(tenantId);
  });

  useBackendEvent(BackendEvents.scopeConnectFailed, (payload) => {
    const text = typeof payload === "string" ? payload : errorText(payload);
    track("scope_connect_failed");
    setFailure({ notProvisioned: text.includes("workos_org_not_mapped"), text });
  });

  const retryScopeConnect = useCallback(async () => {
    setRetrying(true);
    track("scope_connect_retry");
    try {
      await backend.scopeConnectRetry();
    } finally {
      if (mounted.current) setRetrying(false);
    }
  }, []);

  const enablePersonalScope = useCallback(
    async (companyTenantId: string, personalCredential: string) => {
      try {
        unwrap(await backend.tenantPersonalEnable(companyTenantId, personalCredential));
        await refreshScopes();
        return true;
      } catch {
        return false;
      }
    },
    [refreshScopes],
  );

  const unlockPersonal = useCallback((scopeId: string) => {
    windowSession.unlockedPersonalScopeId = scopeId;
    windowSession.launchGateOpened = true;
    setUnlockedId(scopeId);
    track("personal_workspace_unlocked");
  }, []);

  const lockPersonal = useCallback((cause: string) => {
    windowSession.unlockedPersonalScopeId = null;
    setUnlockedId(null);
    setSensitiveUnlocked(false);
    track("personal_workspace_locked", { cause });
  }, []);

  const unlockSensitive = useCallback(() => {
    setSensitiveUnlocked(true);
    track("personal_sensitive_unlocked");
  }, []);

  const lockSensitive = useCallback((cause: string) => {
    setSensitiveUnlocked(false);
    track("personal_sensitive_locked", { cause });
  }, []);

  // Sensitive views lock again after a quiet spell; activity restarts the clock at most once a second.
  useEffect(() => {
    if (!sensitiveUnlocked) return;
    let lastActivity = 0;
    let timer = setTimeout(() => lockSensitive("idle_timeout"), SENSITIVE_IDLE_MS);
    const onActivity = () => {
      const now = Date.now();
      if (now - lastActivity < 1000) return;
      lastActivity = now;
      clearTimeout(timer);
      timer = setTimeout(() => lockSensitive("idle_timeout"), SENSITIVE_IDLE_MS);
    };
    const events = ["mousemove", "keydown", "mousedown"] as const;
    for (const e of events) window.addEventListener(e, onActivity, { passive: true });
    return () => {
      clearTimeout(timer);
      for (const e of events) window.removeEventListener(e, onActivity);
    };
  }, [sensitiveUnlocked, lockSensitive]);

  const current = scopes.find((s) => s.id === currentId) ?? null;
  const value = useMemo<ScopeState>(
    () => ({
      scopes,
      current,
      setCurrent,
      scopeSwitchPending: pendingSwitches > 0,
      isMaster: current?.type === "master",
      activeTenantId,
      personalGate: { status: personalStatus, ready: personalReady },
      enablePersonalScope,
      refreshScopes,
      activateProvisionedScope,
      scopesStatus: status,
      scopeConnectFailure: failure,
      scopeConnectRetrying: retrying,
      retryScopeConnect,
      personalUnlocked: unlockedId !== null,
      unlockedPersonalScopeId: unlockedId,
      unlockPersonal,
      lockPersonal,
      sensitiveUnlocked,
      unlockSensitive,
      lockSensitive,
    }),
    [
      scopes,
      current,
      setCurrent,
      pendingSwitches,
      activeTenantId,
      personalStatus,
      personalReady,
      enablePersonalScope,
      refreshScopes,
      activateProvisionedScope,
      status,
      failure,
      retrying,
      retryScopeConnect,
      unlockedId,
      unlockPersonal,
      lockPersonal,
      sensitiveUnlocked,
      unlockSensitive,
      lockSensitive,
    ],
  );
  return <ScopeContext.Provider value={value}>{children}</ScopeContext.Provider>;
}

export function useScope(): ScopeState {
  const state = useContext(ScopeContext);
  if (!state) throw new Error("useScope() called outside <ScopeProvider>");
  return state;
}

/** The name of a workspace as the member reads it, in their language. */
export function useScopeName(): (scope: Scope) => string {
  const { language } = useLocale();
  return useCallback((scope: Scope) => scopeDisplayName(scope, language), [language]);
}
