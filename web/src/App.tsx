import { Suspense, type ReactNode } from "react";
import { OnboardingSkeleton, PageSkeleton } from "./components/ui/PageFrame";
import { common } from "./i18n/common";
import { NavigationGuardProvider } from "./guard/navigation-guard";
import { LocaleProvider, useTexts } from "./i18n/locale";
import { ThemeProvider } from "./i18n/theme";
import { DiagnosticsNotice, UpdateBanner, UpdateRollbackNotice } from "./root/notices";
import { DesktopBundleGuard, RootErrorBoundary } from "./root/RootErrorPage";
import { BootRecordForwarder, CrashReportForwarder, DeepLinkNavigator, FirstPaintReporter } from "./root/root-services";
import { RouterProvider, useRouter } from "./routing/router";
import { matchRoute } from "./routing/routes";
import { AppProviders } from "./shell/AppProviders";
import { AuthGate, LaunchLockGate } from "./shell/gates";
import { ShellFrame } from "./shell/ShellFrame";

/** Gates and frame around every page of the shell. */
export function ShellLayer({ children }: { children: ReactNode }) {
  return (
    <AppProviders>
      <AuthGate>
        <LaunchLockGate>
          <ShellFrame>{children}</ShellFrame>
        </LaunchLockGate>
      </AuthGate>
    </AppProviders>
  );
}

function RouteContent() {
  const { location } = useRouter();
  const c = useTexts(common);
  const route = matchRoute(location.pathname);
  const Page = route.page;
  // Each page's code loads when the page opens; until then its frame holds placeholder lines.
  const page = (
    <Suspense fallback={route.layer === "shell" ? <PageSkeleton label={c.loading} /> : <OnboardingSkeleton label={c.loading} />}>
      <Page />
    </Suspense>
  );
  return route.layer === "shell" ? <ShellLayer>{page}</ShellLayer> : page;
}

/** The root layer, mounted on every route. */
export function App() {
  return (
    <RootErrorBoundary>
      <LocaleProvider>
        <ThemeProvider>
          <RouterProvider>
            <NavigationGuardProvider>
              <DesktopBundleGuard />
              <DeepLinkNavigator />
              <CrashReportForwarder />
              <FirstPaintReporter />
              <BootRecordForwarder />
              <div className="notices">
                <UpdateRollbackNotice />
                <DiagnosticsNotice />
                <UpdateBanner />
              </div>
              <RouteContent />
            </NavigationGuardProvider>
          </RouterProvider>
        </ThemeProvider>
      </LocaleProvider>
    </RootErrorBoundary>
  );
}
