import { Card, SkeletonRows } from "../../components/ui";
import { commands, type HomeMeetingBrief } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { accountName, meetingAccountsNotRead } from "./brief-model";
import { briefTexts } from "./brief-texts";
import { MeetingTime } from "./MeetingTime";

const MEETINGS_SHOWN = 4;
const WINDOW_MS = 24 * 60 * 60 * 1000;

function Meetings({ brief }: { brief: HomeMeetingBrief }) {
  const t = useTexts(briefTexts);
  const missing = meetingAccountsNotRead(brief.coverage).map(accountName);
  return (
    <div className="stack">
      {brief.status === "partial" && (
        <p className="notice" data-testid="meetings-partial">
          {t.meetingsPartial} {missing.length > 0 && t.notRead(missing.join(", "))}
        </p>
      )}
      {brief.items.length === 0 ? (
        <p className="muted" data-testid="meetings-empty">
          {t.meetingsEmpty}
        </p>
      ) : (
        <ul className="plain-list">
          {brief.items.map(({ event }) => (
            <li key={event.event_id} data-testid="meeting">
              <strong>{event.title}</strong>{" "}
              <MeetingTime start={event.start_at} end={event.end_at} allDay={event.all_day} allDayText={t.allDay} />
            </li>
          ))}
        </ul>
      )}
      {brief.coverage?.has_more && (
        <p className="muted" data-testid="meetings-capped">
          {t.capped}
        </p>
      )}
    </div>
  );
}

/** Home's next meetings across the member's calendars, around now. */
export function MeetingBriefCard({ scopeId, now = () => new Date() }: { scopeId: string; now?: () => Date }) {
  const t = useTexts(briefTexts);
  const c = useTexts(common);
  const load = useLoad(() => {
    const at = now();
    return commands.buildHomeMeetingBrief(
      scopeId,
      at.toISOString(),
      new Date(at.getTime() + WINDOW_MS).toISOString(),
      at.toISOString(),
      MEETINGS_SHOWN,
      null,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeId]);
  const status = load.state === "ok" ? load.data.status : null;
  return (
    <Card title={t.meetings}>
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && <SkeletonRows rows={2} label={c.loading} />}
      {(load.state === "error" || (status !== null && !["ok", "partial", "locked"].includes(status))) && (
        <p className="muted" data-testid="meetings-unavailable">
          {t.meetingsUnavailable}
        </p>
      )}
      {status === "locked" && (
        <p className="muted" data-testid="meetings-locked">
          {t.meetingsLocked}
        </p>
      )}
      {load.state === "ok" && (status === "ok" || status === "partial") && <Meetings brief={load.data} />}
    </Card>
  );
}
