import { Component, useEffect, type ErrorInfo, type ReactNode } from "react";
import { inDesktopShell } from "../bridge";
import { currentLanguage, defineTexts } from "../i18n/locale";
import { backend } from "../lib/backend";
import { reportRootError, sleep } from "./first-paint";

export const texts = defineTexts(
  {
    title: "Velmoria could not open this screen",
    body: "Something failed while this screen was starting. Nothing was deleted. Try reloading.",
    reload: "Reload Velmoria",
  },
  {
    title: "Velmoria no pudo abrir esta pantalla",
    body: "Algo falló al iniciar esta pantalla. No se borró nada. Intenta recargar.",
    reload: "Recargar Velmoria",
  },
);

/** The full-window card shown when the root of the interface fails to render. */
export function RootErrorPage() {
  const t = texts[currentLanguage()];
  useEffect(() => {
    // Outside the shell there is nobody to tell, and no command may be called.
    if (!inDesktopShell()) return;
    let cancelled = false;
    void reportRootError(
      () => (cancelled ? Promise.resolve({ status: "ok", data: null }) : backend.bootWatchdogFrontendPainted("root_error")),
      sleep,
    );
    return () => {
      cancelled = true;
    };
  }, []);
  return (
    <main className="root-error" role="alert">
      <div className="root-error-card">
        <h1>{t.title}</h1>
        <p>{t.body}</p>
        <button type="button" className="btn btn-primary" onClick={() => window.location.reload()}>
          {t.reload}
        </button>
      </div>
    </main>
  );
}

export class RootErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("[interface] root failed to render", error, info.componentStack);
  }

  render() {
    return this.state.failed ? <RootErrorPage /> : this.props.children;
  }
}

export const OUTSIDE_SHELL_TEXT =
  "FATAL (VMA-2545): the production desktop bundle started outside the desktop shell. " +
  "Browser-only fallbacks are development affordances, so this build refuses to render.";

/** Development fallbacks outside the shell are never allowed in this bundle. */
export function developmentFallbacksAllowed(): boolean {
  return false;
}

/** Refuses to render the interface anywhere but inside the desktop shell. */
export function DesktopBundleGuard() {
  if (!inDesktopShell() && !developmentFallbacksAllowed()) throw new Error(OUTSIDE_SHELL_TEXT);
  return null;
}
