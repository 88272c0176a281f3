import type { ReactNode } from "react";
import { ServiceReachProvider } from "./ServiceReach";
import { Skeleton } from "./Skeleton";

/**
 * The frame of every page: its title (with a lead such as a portrait), optional actions, then the
 * content, above which the page says once when the workspace's service cannot be reached.
 */
export function PageFrame({
  lead,
  title,
  description,
  actions,
  children,
}: {
  lead?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="page">
      <header className="page-header">
        {lead ? <div className="page-lead">{lead}</div> : null}
        <div className="page-heading">
          <h1 className="page-title">{title}</h1>
          {description && <p className="page-description">{description}</p>}
        </div>
        {actions && <div className="page-actions">{actions}</div>}
      </header>
      <div className="page-body">
        <ServiceReachProvider>{children}</ServiceReachProvider>
      </div>
    </div>
  );
}

/** A page whose code is still loading: the page frame with placeholder lines, so nothing moves when it arrives. */
export function PageSkeleton({ label }: { label: string }) {
  return (
    <div className="page">
      <header className="page-header">
        <div className="page-heading">
          <Skeleton lines={1} />
        </div>
      </header>
      <div className="page-body">
        <Skeleton lines={4} label={label} />
      </div>
    </div>
  );
}

/** A screen outside the shell whose code is still loading. Not yet a real screen for the boot watchdog. */
export function OnboardingSkeleton({ label }: { label: string }) {
  return (
    <main className="onboarding">
      <div className="onboarding-card">
        <Skeleton lines={4} label={label} />
      </div>
    </main>
  );
}

/** The frame of the screens outside the shell (sign-in, set-up). */
export function OnboardingFrame({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  return (
    <main className={`onboarding${wide ? " onboarding-wide" : ""}`} data-velmoria-painted="">
      <div className="onboarding-brand" aria-hidden="true">
        <span className="brand-mark" /> Velmoria
      </div>
      <div className="onboarding-card">{children}</div>
    </main>
  );
}
