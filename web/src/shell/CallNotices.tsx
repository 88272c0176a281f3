import { useEffect, useRef, useState } from "react";
import { inDesktopShell } from "../bridge";
import { Button } from "../components/ui/Button";
import { Banner } from "../components/ui/Notice";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { call, fireAndForget } from "../lib/ipc";
import { frameTexts } from "./frame-texts";
import { useScope } from "./scope";

export const CALL_CYCLE_INTERVAL_MS = 30_000;

interface CallCycleView {
  state: string;
  max_cause: string | null;
}

const ACCOUNT_CAUSES = new Set(["NOT_LINKED", "NEEDS_REAUTH", "CAPPED"]);

/** Drives the local call processor of a company workspace and says when it cannot run. */
export function CallNotices() {
  const t = useTexts(frameTexts);
  const c = useTexts(common);
  const { current } = useScope();
  const [view, setView] = useState<CallCycleView | null>(null);
  const [dismissed, setDismissed] = useState<Set<string>>(() => new Set());
  const owner = useRef(globalThis.crypto?.randomUUID?.() ?? `owner-${Date.now()}`);
  const tenantId = current?.type === "company" && current.provisioned ? current.id : null;

  useEffect(() => {
    if (!tenantId || !inDesktopShell()) return;
    let live = true;
    let running = false;
    const cycle = async () => {
      if (running) return; // never two at once
      running = true;
      try {
        const answer = await call<CallCycleView>("local_call_cycle", { tenantId, ownerId: owner.current });
        if (live && answer.status === "ok") setView(answer.data);
      } catch {
        // The next cycle tries again.
      } finally {
        running = false;
      }
    };
    void cycle();
    const interval = setInterval(() => void cycle(), CALL_CYCLE_INTERVAL_MS);
    const onFocus = () => void cycle();
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      clearInterval(interval);
      window.removeEventListener("focus", onFocus);
      setView(null);
      fireAndForget(() => call("local_call_close", { ownerId: owner.current, drain: true }));
    };
  }, [tenantId]);

  if (!view || !tenantId) return null;
  const key = `${tenantId}|${view.state}|${view.max_cause ?? ""}`;
  if (dismissed.has(key)) return null;
  let text: string | null = null;
  let toConnect = false;
  if (view.state === "CLOSED") text = t.callClosed;
  else if (view.state === "UPDATE_REQUIRED") text = t.callUpdateRequired;
  else if (view.state === "UNAVAILABLE") {
    toConnect = ACCOUNT_CAUSES.has(view.max_cause ?? "");
    text = toConnect ? t.callNeedsAccount : t.callRetrying;
  }
  if (!text) return null;
  return (
    <div className="call-notice">
      <Banner
        title={text}
        tone="warning"
        actions={
          <>
            {toConnect && <a href="/connect/">{t.openConnect}</a>}
            <Button onClick={() => setDismissed(new Set([...dismissed, key]))}>{c.gotIt}</Button>
          </>
        }
      />
    </div>
  );
}
