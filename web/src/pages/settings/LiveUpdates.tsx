import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useFormatWhen } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { useScope } from "../../shell/scope";
import type { Scope } from "../../shell/scope-model";
import { liveTexts } from "../master/live-texts";
import { LoadView } from "../parts";

/** The Master board's live streams as the back end counts them, so a stuck one can be seen. */
export function LiveUpdatesSection() {
  const { scopes } = useScope();
  return <LiveUpdatesView scopes={scopes} />;
}

export function LiveUpdatesView({ scopes }: { scopes: Scope[] }) {
  const t = useTexts(liveTexts);
  const when = useFormatWhen();
  const load = useLoad(() => commands.masterStreamStatus(), []);
  const nameOf = (id: string) => scopes.find((s) => s.id === id)?.name ?? t.unknownWorkspace;
  return (
    <section id="settings-live-updates">
      <Card title={t.statusTitle}>
        <LoadView load={load}>
          {(s) =>
            s.open_stream_count === 0 ? (
              <p className="muted">{t.statusNone}</p>
            ) : (
              <div className="stack">
                <p>
                  {t.statusCount(s.open_stream_count, s.cap)} {s.last_event_at_ms !== null ? t.statusLast(when(s.last_event_at_ms)) : null}
                </p>
                <ul className="plain-list">
                  {s.streams.map((row) => (
                    <li key={row.tenant_id}>
                      {row.closed_reason !== null ? t.rowClosed(nameOf(row.tenant_id)) : row.connected ? t.rowConnected(nameOf(row.tenant_id)) : t.rowReconnecting(nameOf(row.tenant_id))}{" "}
                      <span className="muted">{t.rowEvents(row.events_seen)}</span>
                    </li>
                  ))}
                </ul>
              </div>
            )
          }
        </LoadView>
      </Card>
    </section>
  );
}
