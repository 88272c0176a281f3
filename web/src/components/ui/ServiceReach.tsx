import { createContext, useCallback, useContext, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { RotateCw } from "lucide-react";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isNoFreeConnectionFailure, isTimedOutFailure, isUnreachableFailure, mayFollowUnreachable } from "../../lib/failure";
import { failureTexts } from "../../lib/failure-texts";
import { Button } from "./Button";

// When the workspace's service cannot be reached, every read of a page fails the same way. The page
// says so once, at its top, with the first failure's words for support and one "Try again" that
// retries every read that reported; the parts themselves stay quiet about it.

type Report = { details: string; retry: () => void };
type Reach = {
  report: (id: string, report: Report | null) => void;
  said: boolean;
  reportSlow: (id: string, slow: boolean) => void;
};

const ServiceReachContext = createContext<Reach | null>(null);

/** Holds a page's reports of the service being out of reach and says it once, above the page's content. */
export function ServiceReachProvider({ children }: { children?: ReactNode }) {
  const [reports, setReports] = useState<ReadonlyMap<string, Report>>(new Map());
  const report = useCallback((id: string, next: Report | null) => {
    setReports((now) => {
      if (next === null && !now.has(id)) return now;
      const changed = new Map(now);
      if (next === null) changed.delete(id);
      else changed.set(id, next);
      return changed;
    });
  }, []);
  // The reads still waiting past the usual time: the page says once that the service is slow.
  const [slow, setSlow] = useState<ReadonlySet<string>>(new Set());
  const reportSlow = useCallback((id: string, waiting: boolean) => {
    setSlow((now) => {
      if (now.has(id) === waiting) return now;
      const changed = new Set(now);
      if (waiting) changed.add(id);
      else changed.delete(id);
      return changed;
    });
  }, []);
  const said = reports.size > 0;
  const reach = useMemo(() => ({ report, said, reportSlow }), [report, said, reportSlow]);
  const first = reports.values().next().value;
  return (
    <ServiceReachContext.Provider value={reach}>
      {first ? <UnreachableNotice details={first.details} onRetry={() => [...reports.values()].forEach((r) => r.retry())} /> : null}
      {!first && slow.size > 0 ? <SlowNotice /> : null}
      {children}
    </ServiceReachContext.Provider>
  );
}

function SlowNotice() {
  const c = useTexts(common);
  return (
    <p className="muted service-slow" role="status">
      {c.slowRead}
    </p>
  );
}

/**
 * Tells the page that a read is still waiting past the usual time. True when the page says it once
 * for all of them, so the read shows nothing of its own; outside such a page, false.
 */
export function useServiceSlow(waiting: boolean): boolean {
  const reach = useContext(ServiceReachContext);
  const id = useId();
  useEffect(() => {
    if (!reach) return;
    reach.reportSlow(id, waiting);
    return () => reach.reportSlow(id, false);
  }, [reach, id, waiting]);
  return reach !== null;
}

function UnreachableNotice({ details, onRetry }: { details: string; onRetry: () => void }) {
  const f = useTexts(failureTexts);
  const c = useTexts(common);
  return (
    <div className="error-box service-unreachable" role="alert">
      <p>{isNoFreeConnectionFailure(details) ? f.noFreeConnection : isTimedOutFailure(details) ? f.tooSlow : f.unreachable}</p>
      <details className="error-details">
        <summary>{f.details}</summary>
        <code>{details}</code>
      </details>
      <Button kind="secondary" size="sm" icon={<RotateCw size={14} aria-hidden="true" />} onClick={onRetry}>
        {c.tryAgain}
      </Button>
    </div>
  );
}

/**
 * Tells the page that `failure` is the workspace's service out of reach (null or another failure
 * tells it nothing). True when the page says it, so the caller shows nothing of its own; outside a
 * page that says it, false, and the caller shows its failure as ever.
 */
export function useServiceUnreachable(failure: string | null | undefined, retry?: () => void): boolean {
  const reach = useContext(ServiceReachContext);
  const id = useId();
  const retryRef = useRef(retry);
  retryRef.current = retry;
  const unreachable = typeof failure === "string" && isUnreachableFailure(failure);
  const details = unreachable ? failure : null;
  useEffect(() => {
    if (!reach) return;
    reach.report(id, details !== null ? { details, retry: () => retryRef.current?.() } : null);
    return () => reach.report(id, null);
  }, [reach, id, details]);
  return reach !== null && unreachable;
}

/**
 * A failure the back end names by a code it also gives when a lookup could not reach the service
 * (`mayFollowUnreachable`): while the page says the service cannot be reached, the part stays quiet
 * (true), and once the page no longer says so it reads again through `retry`.
 */
export function useQuietBesideUnreachable(failure: string | null | undefined, retry?: () => void): boolean {
  const reach = useContext(ServiceReachContext);
  const said = reach?.said ?? false;
  const retryRef = useRef(retry);
  retryRef.current = retry;
  const saidBefore = useRef(said);
  const follows = typeof failure === "string" && mayFollowUnreachable(failure);
  useEffect(() => {
    if (saidBefore.current && !said && follows) retryRef.current?.();
    saidBefore.current = said;
  }, [said, follows]);
  return said && follows;
}

/**
 * Both of the above for a card that may be the first or a later one to meet the service out of
 * reach: true when the page says it (now or already), so the card shows nothing of its own.
 */
export function useSaidByPage(failure: string | null | undefined, retry?: () => void): boolean {
  const reported = useServiceUnreachable(failure, retry);
  const quiet = useQuietBesideUnreachable(failure, retry);
  return reported || quiet;
}
