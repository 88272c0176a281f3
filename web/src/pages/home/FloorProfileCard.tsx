import { Card, SkeletonRows } from "../../components/ui";
import { commands, type FloorProfile } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatDay } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { personalBrainTexts } from "./personal-brain-texts";

/** Counts, loops, recurring terms and recent readings of a floor profile with readings. */
export function FloorProfileDetails({ profile }: { profile: FloorProfile }) {
  const t = useTexts(personalBrainTexts);
  const when = useFormatDay();
  return (
    <div className="stack">
      <p>
        <strong>{profile.dominant_floor ? t.dominant(profile.dominant_floor) : t.noDominant}</strong>{" "}
        <span className="muted">
          {t.readings(profile.total_readings)} · {t.trend(profile.trend)}
        </span>
      </p>
      <div className="row">
        {Object.entries(profile.floor_counts ?? {}).map(([floor, count]) => (
          <span key={floor} className="chip">
            {floor} {count}
          </span>
        ))}
      </div>
      {(profile.loops ?? []).length > 0 && (
        <div>
          <h4>{t.loops}</h4>
          <ul className="plain-list">
            {(profile.loops ?? []).map((loop) => (
              <li key={`${loop.floor}-${loop.start_ts}`}>{t.loop(loop.floor, loop.length)}</li>
            ))}
          </ul>
        </div>
      )}
      {(profile.recurring_terms ?? []).length > 0 && (
        <div>
          <h4>{t.terms}</h4>
          <div className="row">
            {(profile.recurring_terms ?? []).map((term) => (
              <span key={term.term} className="chip">
                {term.term} ×{term.count}
              </span>
            ))}
          </div>
        </div>
      )}
      {(profile.recent_readings ?? []).length > 0 && (
        <div>
          <h4>{t.recent}</h4>
          <ul className="plain-list">
            {(profile.recent_readings ?? []).map((reading, i) => (
              <li key={i}>
                <span className="muted">{reading.ts ? when(reading.ts) : ""}</span> {reading.floor ?? ""}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

/** The member's floor profile of one personal brain, with an honest empty state. */
export function FloorProfileCard({ scopeId }: { scopeId: string }) {
  const t = useTexts(personalBrainTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.personalFloorProfileFetch(scopeId), [scopeId]);
  return (
    <Card title={t.floor}>
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && <SkeletonRows rows={2} label={c.loading} />}
      {load.state === "error" && (
        <p className="muted" data-testid="floor-unavailable">
          {t.floorUnavailable}
        </p>
      )}
      {load.state === "ok" &&
        (load.data.total_readings === 0 || load.data.reason === "no_readings" ? (
          <p className="muted" data-testid="floor-empty">
            {t.floorEmpty}
          </p>
        ) : (
          <FloorProfileDetails profile={load.data} />
        ))}
    </Card>
  );
}
