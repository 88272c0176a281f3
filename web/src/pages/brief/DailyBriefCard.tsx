import { Card, SkeletonRows } from "../../components/ui";
import { commands, type PersonalBrief } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { accountName, accountsNotRead, classifyDay, todayWindow } from "./brief-model";
import { briefTexts } from "./brief-texts";
import { MeetingTime } from "./MeetingTime";

function Coverage({ brief }: { brief: PersonalBrief }) {
  const t = useTexts(briefTexts);
  const day = classifyDay(brief.coverage);
  if (day === "complete") return null;
  if (day === "unknown")
    return (
      <p className="notice" data-testid="daily-coverage" data-coverage="unknown">
        {t.coverageUnknown}
      </p>
    );
  const missing = accountsNotRead(brief.coverage?.accounts).map(accountName);
  return (
    <p className="notice" data-testid="daily-coverage" data-coverage="partial">
      {t.coveragePartial} {missing.length > 0 && t.notRead(missing.join(", "))}
    </p>
  );
}

function Brief({ brief }: { brief: PersonalBrief }) {
  const t = useTexts(briefTexts);
  return (
    <div className="stack">
      {!brief.personal_context_available && (
        <p className="notice" data-testid="daily-locked">
          {t.dailyLocked}
        </p>
      )}
      <Coverage brief={brief} />
      {brief.items.length === 0 ? (
        <p className="muted" data-testid="daily-empty">
          {t.dailyEmpty}
        </p>
      ) : (
        <ul className="plain-list">
          {brief.items.map((item) => (
            <li key={item.event.event_id} data-testid="daily-meeting">
              <strong>{item.event.title}</strong> <MeetingTime start={item.event.start_at} end={item.event.end_at} />
              {item.context.length > 0 ? (
                <ul className="plain-list muted">
                  {item.context.map((line, i) => (
                    <li key={i}>{line.snippet}</li>
                  ))}
                </ul>
              ) : (
                brief.personal_context_available && <div className="muted">{t.noContext}</div>
              )}
            </li>
          ))}
        </ul>
      )}
      {brief.capped && (
        <p className="muted" data-testid="daily-capped">
          {t.capped}
        </p>
      )}
    </div>
  );
}

/** The member's day: meetings with their brain context and an honest account of what was read. */
export function DailyBriefCard({ scopeId, now = () => new Date() }: { scopeId: string; now?: () => Date }) {
  const t = useTexts(briefTexts);
  const c = useTexts(common);
  const load = useLoad(() => {
    const day = todayWindow(now());
    return commands.buildPersonalBrief(scopeId, day.start, day.end, null, null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeId]);
  const unavailable = load.state === "error" || (load.state === "ok" && load.data.status !== "ok");
  return (
    <Card title={t.daily}>
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && <SkeletonRows rows={3} label={c.loading} />}
      {unavailable && (
        <p className="muted" data-testid="daily-unavailable">
          {t.dailyUnavailable}
        </p>
      )}
      {load.state === "ok" && load.data.status === "ok" && <Brief brief={load.data} />}
    </Card>
  );
}
