import { useEffect, useState } from "react";
import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { BackendEvents, useBackendEvent } from "../../lib/events";
import { fireAndForget } from "../../lib/ipc";
import { useFormatWhen } from "../../lib/format";
import type { Scope } from "../../shell/scope-model";
import { liveTexts } from "./live-texts";

export interface ActivityEntry {
  tenantId: string;
  eventType: string;
  at: number;
}

const KEPT = 20;

/** One "runtime://activity" payload, or null for anything else. */
export function readActivity(payload: unknown, at: number): ActivityEntry | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.tenant_id !== "string" || typeof p.event_type !== "string") return null;
  return { tenantId: p.tenant_id, eventType: p.event_type, at };
}

/** The workspaces whose activity streams live while the board is open: the provisioned ones shown. */
export function streamedTenants(scopes: Scope[]): string[] {
  return scopes.filter((s) => s.type !== "master" && s.provisioned).map((s) => s.id);
}

/**
 * Live activity of the workspaces on the board. The back end keeps one stream per workspace named
 * here and closes them all when the board goes; each event names only its workspace and kind, so
 * the board decides what to read again (`onActivity`).
 */
export function LiveActivity({ scopes, onActivity }: { scopes: Scope[]; onActivity: (tenantId: string) => void }) {
  const t = useTexts(liveTexts);
  const when = useFormatWhen();
  const [entries, setEntries] = useState<ActivityEntry[]>([]);
  const [, setTick] = useState(0);
  const tenants = streamedTenants(scopes);
  const key = tenants.join("\n");

  useEffect(() => {
    fireAndForget(() => commands.masterStreamSet(tenants));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  useEffect(() => () => fireAndForget(() => commands.masterStreamSet([])), []);
  // Relative times move on while the page is open.
  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), 30_000);
    return () => clearInterval(timer);
  }, []);

  useBackendEvent(BackendEvents.runtimeActivity, (payload) => {
    const entry = readActivity(payload, Date.now());
    if (!entry) return;
    setEntries((list) => [entry, ...list].slice(0, KEPT));
    if (entry.eventType !== "stream.connected") onActivity(entry.tenantId);
  });

  const nameOf = (id: string) => scopes.find((s) => s.id === id)?.name ?? t.unknownWorkspace;
  return (
    <Card title={t.title}>
      {entries.length === 0 ? (
        <p className="muted">{t.waiting}</p>
      ) : (
        <ul className="plain-list" data-testid="live-activity">
          {entries.map((e, i) => (
            <li key={`${e.at}-${i}`}>
              {e.eventType === "stream.connected" ? t.connected(nameOf(e.tenantId)) : t.activity(nameOf(e.tenantId))}{" "}
              <span className="muted">{when(e.at)}</span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
