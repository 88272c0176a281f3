import { Button } from "../../components/ui";
import type { TripCityDossier, TripEventSet, TripItinerary, TripSegment } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { useFormatRange, useFormatDay } from "../../lib/format";
import { travelTexts } from "./texts";
import { dateInWords, shelfLabel } from "./trip-words";

function Leg({ leg, attribution }: { leg: TripSegment; attribution: string }) {
  const t = useTexts(travelTexts);
  const range = useFormatRange();
  const c = leg.climate;
  return (
    <li className="list-row stack" data-status={leg.status}>
      <strong>
        {leg.city}, {leg.country}
      </strong>
      <span>
        {range(leg.arrive, leg.depart)} · {t.status(leg.status)}
      </span>
      <span className="muted">
        {t.booking(t.bookingState(leg.booking.flights), t.bookingState(leg.booking.accommodation), t.bookingState(leg.booking.activities))}
      </span>
      {leg.companions ? <span>{t.companions(leg.companions.join(", "))}</span> : null}
      {leg.note ? <span style={{ whiteSpace: "pre-wrap" }}>{leg.note}</span> : null}
      {c && (c.high_c != null || c.precip_mm != null) ? (
        <span className="climate">
          {c.high_c != null && c.low_c != null ? <span>{t.climate(c.high_c, c.low_c, c.high_c_spread_c ?? null)} </span> : null}
          {c.precip_mm != null && c.wet_days != null ? <span>{t.rain(c.precip_mm, c.wet_days)} </span> : null}
          <small className="muted">
            {t.normalsPeriod(c.period)} {attribution}
          </small>
        </span>
      ) : null}
    </li>
  );
}

function Dossier({ dossier }: { dossier: TripCityDossier }) {
  const t = useTexts(travelTexts);
  const without = dossier.shelves.reduce((n, s) => n + s.entries.filter((e) => e.coordinate === null).length, 0);
  return (
    <section aria-label={dossier.city}>
      <h5>{dossier.city}</h5>
      {dossier.shelves.map((shelf, i) => (
        <div key={i}>
          <h6>{shelfLabel(shelf.key, t)}</h6>
          <ul className="list">
            {shelf.entries.map((e, j) => (
              <li key={j} className="list-row stack">
                <strong>{e.name}</strong>
                {e.area ? <span>{e.area}</span> : null}
                {e.note ? <span>{e.note}</span> : null}
                {e.distinction ? <span>{t.distinction(e.distinction.kind, e.distinction.guide_year, e.distinction.detail, e.distinction.source)}</span> : null}
                <small className="muted">{t.recordedBy(e.provenance.recorded_by, e.provenance.source, e.provenance.as_of)}</small>
              </li>
            ))}
          </ul>
        </div>
      ))}
      {without > 0 ? <p className="muted">{t.withoutCoordinate(without)}</p> : null}
    </section>
  );
}

function Events({ sets }: { sets: TripEventSet[] }) {
  const t = useTexts(travelTexts);
  const range = useFormatRange();
  const all = sets.flatMap((s) => s.events);
  if (all.length === 0) return null;
  const order = ["during_stay", "during_open_window", "placed_elsewhere"];
  const outside = all.filter((e) => e.relevance === "outside_trip");
  return (
    <section aria-label={t.events}>
      <h4>{t.events}</h4>
      {order.map((r) => {
        const group = all.filter((e) => e.relevance === r);
        if (group.length === 0) return null;
        return (
          <div key={r} data-relevance={r}>
            <h6>{t.relevance(r)}</h6>
            <ul className="list">
              {group.map((e, i) => (
                <li key={i} className="list-row">
                  {e.name} · {range(e.starts, e.ends)}
                </li>
              ))}
            </ul>
          </div>
        );
      })}
      {outside.length > 0 ? (
        <details data-relevance="outside_trip">
          <summary>
            {t.outsideTrip} ({outside.length})
          </summary>
          <ul className="list">
            {outside.map((e, i) => (
              <li key={i} className="list-row">
                {e.name} · {range(e.starts, e.ends)}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </section>
  );
}

export function Trip({ trip, attribution, onEdit, showBrain }: { trip: TripItinerary; attribution: string; onEdit: () => void; showBrain: boolean }) {
  const t = useTexts(travelTexts);
  const range = useFormatRange();
  const day = useFormatDay();
  const { language } = useLocale();
  return (
    <article className="stack trip" aria-label={trip.title}>
      <h3>{trip.title}</h3>
      <p className="muted">
        {t.window(range(trip.window_start, trip.window_end), trip.window_days)}
        {showBrain ? ` · ${t.fromBrain(trip.scope_name)}` : ""}
      </p>
      {trip.notes ? <p style={{ whiteSpace: "pre-wrap" }}>{trip.notes}</p> : null}
      <Button onClick={onEdit}>{t.editTrip}</Button>
      {trip.segments.length > 0 ? (
        <section aria-label={t.legs}>
          <h4>{t.legs}</h4>
          <ul className="list">
            {trip.segments.map((leg, i) => (
              <Leg key={i} leg={leg} attribution={attribution} />
            ))}
          </ul>
        </section>
      ) : null}
      {trip.open_windows.length > 0 ? (
        <section aria-label={t.openWindows}>
          <h4>{t.openWindows}</h4>
          <ul className="list">
            {trip.open_windows.map((w) => (
              <li key={w.index} className="list-row">
                {t.openWindow(range(w.start, w.end), w.days, w.after, w.before)}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {trip.plans.length > 0 ? (
        <section aria-label={t.plans}>
          <h4>{t.plans}</h4>
          <ul className="list">
            {trip.plans.map((p) => (
              <li key={p.file} className="list-row">
                {p.summary} <small className="muted">{p.file}</small>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {trip.prerequisites.length > 0 ? (
        <section aria-label={t.prerequisites}>
          <h4>{t.prerequisites}</h4>
          <ul className="list">
            {trip.prerequisites.flatMap((set) =>
              set.prerequisites.map((p) => (
                <li key={`${set.file}:${p.key}`} className="list-row">
                  {t.prerequisite(p.label, p.lead_days, p.hard_cutoff_days)}
                </li>
              )),
            )}
          </ul>
        </section>
      ) : null}
      {trip.dossiers.length > 0 ? (
        <section aria-label={t.dossiers}>
          <h4>{t.dossiers}</h4>
          {trip.dossiers.map((d) => (
            <Dossier key={d.file} dossier={d} />
          ))}
        </section>
      ) : null}
      {trip.reservations.length > 0 ? (
        <section aria-label={t.reservations}>
          <h4>{t.reservations}</h4>
          <ul className="list">
            {trip.reservations.map((r) => (
              <li key={r.file} className="list-row stack" data-extractor={r.extractor}>
                <span>{t.reservation(r.kind, r.provider, day(r.starts))}</span>
                <small className="muted">{r.extractor === "heuristic" ? t.heuristic : t.jsonLd}</small>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {trip.saved_places.length > 0 ? (
        <section aria-label={t.receipts}>
          <h4>{t.receipts}</h4>
          <ul className="list">
            {trip.saved_places.map((s) => (
              <li key={s.file} className="list-row">
                {t.receipt(s.lists.join(", "), dateInWords(s.exported_at, language), s.imported, s.placed, s.unplaced)}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <Events sets={trip.events} />
    </article>
  );
}

export function NameList({ title, names }: { title: string; names: string[] }) {
  if (names.length === 0) return null;
  return (
    <section aria-label={title}>
      <h4>{title}</h4>
      <ul className="list">
        {names.map((n) => (
          <li key={n} className="list-row">
            {n}
          </li>
        ))}
      </ul>
    </section>
  );
}
