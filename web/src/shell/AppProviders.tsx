import { useEffect, type ReactNode } from "react";
import { inDesktopShell } from "../bridge";
import { backend } from "../lib/backend";
import { fireAndForget } from "../lib/ipc";
import { useRouter } from "../routing/router";
import { OverlayProvider } from "./overlays";
import { ScopeProvider, useScope } from "./scope";

/** Tells the hang watchdog which screen and which kind of workspace are open. */
function HangBreadcrumb() {
  const { location } = useRouter();
  const { current } = useScope();
  const type = current?.type ?? "unknown";
  useEffect(() => {
    if (!inDesktopShell()) return;
    fireAndForget(() => backend.hangWatchdogReportContext(location.pathname || "unknown", type));
  }, [location.pathname, type]);
  return null;
}

/** The providers every shell page relies on. Language and theme come from the root layer. */
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ScopeProvider>
      <OverlayProvider>
        <HangBreadcrumb />
        {children}
      </OverlayProvider>
    </ScopeProvider>
  );
}
