import { useCallback, useEffect, useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, SkeletonCards } from "../../components/ui";
import { common } from "../../i18n/common";
import { commands } from "../../generated/commands";
import type {
  TripCityDossier,
  TripDossierShelfKey,
  TripEventSet,
  TripItinerary,
  TripSegment,
  TripSegmentInput,
  TripShelf,
} from "../../generated/commands";
import { useLocale, useTexts, type Language } from "../../i18n/locale";
import { useFormatRange, useFormatDay } from "../../lib/format";
import { travelTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

type Texts = (typeof travelTexts)["en"];

export interface Brain {
  id: string;
  name: string;
}

/** A shelf key's words: a named shelf in the member's language, a custom one as she wrote it. */
export function shelfLabel(key: TripDossierShelfKey, t: Texts): string {
  return typeof key === "string" ? t.shelf(key) : key.custom;
}

/** "2026-08-01" as words in the member's language; the text itself when it is not a date. */
export function dateInWords(date: string, language: Language): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const when = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return new Intl.DateTimeFormat(language === "es" ? "es-ES" : "en-GB", { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" }).format(when);
}

/** Which empty state the counters tell, or none when there are trips. */
export function emptyShelf(shelf: TripShelf): "no_folders" | "no_travel_folder" | "no_trips" | null {
  if (shelf.itineraries.length > 0) return null;
  if (shelf.sources_scanned === 0) return "no_folders";
  if (shelf.sources_connected === 0) return "no_travel_folder";
  return "no_trips";
}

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

function Trip({ trip, attribution, onEdit, showBrain }: { trip: TripItinerary; attribution: string; onEdit: () => void; showBrain: boolean }) {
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

function NameList({ title, names }: { title: string; names: string[] }) {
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

function blankStop(): TripSegmentInput {
  return { city: "", country: "", arrive: "", depart: "", status: "planned", scope: "personal" };
}

type Outcome = { kind: "idle" } | { kind: "busy" } | { kind: "done"; text: string } | { kind: "failed"; text: string };

function Said({ outcome }: { outcome: Outcome }) {
  if (outcome.kind === "done") return <p role="status">{outcome.text}</p>;
  if (outcome.kind === "failed") return <p role="alert"><FailureText text={outcome.text} /></p>;
  return null;
}

/** A labelled one-line input that hands each new text on. */
function LabelledInput({ label, value, onText, type, readOnly }: { label: string; value: string; onText: (text: string) => void; type?: "date"; readOnly?: boolean }) {
  return (
    <label>
      {label}
      <input type={type} value={value} onChange={(e) => onText(e.target.value)} readOnly={readOnly} />
    </label>
  );
}

/** A trip's name as a file-safe short name: "Bali & Lombok 2026" → "bali-lombok-2026". */
export function slugFromName(name: string): string {
  return name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60);
}

function TripForm({ scopeId, brains, editing, onSaved }: { scopeId: string; brains: Brain[] | null; editing: TripItinerary | null; onSaved: () => void }) {
  const t = useTexts(travelTexts);
  const [slug, setSlug] = useState(editing?.slug ?? "");
  // A new trip's short name follows its name until the member writes one of their own.
  const [slugOwn, setSlugOwn] = useState(editing !== null);
  const [title, setTitle] = useState(editing?.title ?? "");
  const [notes, setNotes] = useState(editing?.notes ?? "");
  const [start, setStart] = useState(editing?.window_start ?? "");
  const [end, setEnd] = useState(editing?.window_end ?? "");
  const [brain, setBrain] = useState(editing?.scope_id ?? brains?.[0]?.id ?? "");
  const [stops, setStops] = useState<TripSegmentInput[]>(
    editing
      ? editing.segments.map((s) => ({ city: s.city, country: s.country, arrive: s.arrive, depart: s.depart, status: s.status, scope: s.scope, note: s.note, companions: s.companions, booking: s.booking }))
      : [],
  );
  const [outcome, setOutcome] = useState<Outcome>({ kind: "idle" });
  const target = brains ? brain : scopeId;
  const setStop = (i: number, change: Partial<TripSegmentInput>) => setStops((all) => all.map((s, j) => (j === i ? { ...s, ...change } : s)));
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setOutcome({ kind: "busy" });
    const result = await commands.tripsWriteItinerary(target, {
      slug,
      title,
      notes: notes.trim() === "" ? null : notes,
      window_start: start,
      window_end: end,
      segments: stops,
    });
    if (result.status === "ok") {
      setOutcome({ kind: "done", text: t.saved(result.data.folder, result.data.file) });
      onSaved();
    } else {
      setOutcome({ kind: "failed", text: result.error });
    }
  };
  return (
    <form className="stack trip-form" aria-label={editing ? t.editTrip : t.newTrip} onSubmit={(e) => void submit(e)}>
      {brains ? (
        <label>
          {t.brain}
          <select value={brain} onChange={(e) => setBrain(e.target.value)}>
            {brains.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <LabelledInput
        label={t.tripId}
        value={slug}
        onText={(text) => {
          setSlugOwn(true);
          setSlug(text);
        }}
        readOnly={editing !== null}
      />
      <LabelledInput
        label={t.tripName}
        value={title}
        onText={(text) => {
          setTitle(text);
          if (!slugOwn) setSlug(slugFromName(text));
        }}
      />
      <LabelledInput label={t.notes} value={notes} onText={setNotes} />
      <div className="row">
        <LabelledInput label={t.start} type="date" value={start} onText={setStart} />
        <LabelledInput label={t.end} type="date" value={end} onText={setEnd} />
      </div>
      {stops.map((s, i) => (
        <fieldset key={i} className="row">
          <LabelledInput label={t.city} value={s.city} onText={(text) => setStop(i, { city: text })} />
          <LabelledInput label={t.country} value={s.country} onText={(text) => setStop(i, { country: text })} />
          <LabelledInput label={t.arrive} value={s.arrive} onText={(text) => setStop(i, { arrive: text })} />
          <LabelledInput label={t.depart} value={s.depart} onText={(text) => setStop(i, { depart: text })} />
          <label>
            {t.stopStatus}
            <select value={s.status} onChange={(e) => setStop(i, { status: e.target.value as TripSegmentInput["status"] })}>
              {(["locked", "planned", "candidate"] as const).map((v) => (
                <option key={v} value={v}>
                  {t.status(v)}
                </option>
              ))}
            </select>
          </label>
          <Button onClick={() => setStops((all) => all.filter((_, j) => j !== i))}>{t.removeStop}</Button>
        </fieldset>
      ))}
      <Button onClick={() => setStops((all) => [...all, blankStop()])}>{t.addStop}</Button>
      <Button kind="primary" type="submit" busy={outcome.kind === "busy"} disabled={target === ""}>
        {t.save}
      </Button>
      <Said outcome={outcome} />
    </form>
  );
}

function EntryForm({ trip, onSaved }: { trip: TripItinerary; onSaved: () => void }) {
  const t = useTexts(travelTexts);
  const [city, setCity] = useState(trip.segments[0]?.city ?? "");
  const [shelf, setShelf] = useState("eat");
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const [outcome, setOutcome] = useState<Outcome>({ kind: "idle" });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setOutcome({ kind: "busy" });
    const result = await commands.tripsWriteDossierEntry(trip.scope_id, trip.slug, city, {
      shelf,
      name,
      area: null,
      link: null,
      note: note.trim() === "" ? null : note,
      recorded_by: "operator",
      source: null,
      as_of: null,
      coordinate: null,
      distinction: null,
    });
    if (result.status === "ok") {
      setOutcome({ kind: "done", text: t.entrySaved(result.data.folder, result.data.file) });
      onSaved();
    } else setOutcome({ kind: "failed", text: result.error });
  };
  return (
    <form className="stack" aria-label={t.addEntry} onSubmit={(e) => void submit(e)}>
      <LabelledInput label={t.city} value={city} onText={setCity} />
      <LabelledInput label={t.entryShelf} value={shelf} onText={setShelf} />
      <LabelledInput label={t.entryName} value={name} onText={setName} />
      <LabelledInput label={t.entryNote} value={note} onText={setNote} />
      <Button kind="primary" type="submit" busy={outcome.kind === "busy"}>
        {t.saveEntry}
      </Button>
      <Said outcome={outcome} />
    </form>
  );
}

function ImportForm({ trip, onSaved }: { trip: TripItinerary; onSaved: () => void }) {
  const t = useTexts(travelTexts);
  const [city, setCity] = useState(trip.segments[0]?.city ?? "");
  const [shelf, setShelf] = useState("eat");
  const [exportedAt, setExportedAt] = useState("");
  const [outcome, setOutcome] = useState<Outcome>({ kind: "idle" });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setOutcome({ kind: "busy" });
    const result = await commands.tripsImportSavedPlaces(trip.scope_id, trip.slug, city, shelf, exportedAt);
    if (result.status === "error") return setOutcome({ kind: "failed", text: result.error });
    if (result.data === null) return setOutcome({ kind: "done", text: t.nothingImported });
    setOutcome({ kind: "done", text: t.imported(result.data.list, result.data.imported, result.data.placed, result.data.unplaced) });
    onSaved();
  };
  return (
    <form className="stack" aria-label={t.importTitle} onSubmit={(e) => void submit(e)}>
      <LabelledInput label={t.city} value={city} onText={setCity} />
      <LabelledInput label={t.entryShelf} value={shelf} onText={setShelf} />
      <LabelledInput label={t.exportedAt} type="date" value={exportedAt} onText={setExportedAt} />
      <Button kind="primary" type="submit" busy={outcome.kind === "busy"}>
        {t.chooseFile}
      </Button>
      <Said outcome={outcome} />
    </form>
  );
}

type ShelfState = { kind: "loading" } | { kind: "ready"; shelf: TripShelf } | { kind: "failed"; message: string };

/** The travel desk's canvas: the viewed brain's trips (every brain's on Master), and the forms that write them. */
export function WayfenCanvas({ scopeId, brains }: { scopeId: string; brains: Brain[] | null }) {
  const t = useTexts(travelTexts);
  const c = useTexts(common);
  const [state, setState] = useState<ShelfState>({ kind: "loading" });
  const [editing, setEditing] = useState<TripItinerary | null | "new">(null);
  const read = useCallback(async () => {
    const result = await commands.tripsReadAll(scopeId);
    setState(result.status === "ok" ? { kind: "ready", shelf: result.data } : { kind: "failed", message: result.error });
  }, [scopeId]);
  useEffect(() => {
    if (inDesktopShell()) void read();
  }, [read]);
  if (!inDesktopShell())
    return (
      <Card title={t.title} className="wayfen-canvas">
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  const saved = () => void read();
  return (
    <Card title={t.title} className="wayfen-canvas">
      {state.kind === "loading" ? <SkeletonCards cards={3} label={t.loading} /> : null}
      {state.kind === "failed" ? (
        <div role="alert">
          <p>{t.readFailed(state.message)}</p>
          <Button onClick={() => void read()}>{t.retry}</Button>
        </div>
      ) : null}
      {state.kind === "ready" ? (
        <div className="stack">
          {(() => {
            const empty = emptyShelf(state.shelf);
            if (empty === "no_folders")
              return (
                <p className="muted">
                  {t.noFolders} <a href="/docs/">{t.noFoldersLink}</a>
                </p>
              );
            if (empty === "no_travel_folder") return <p className="muted">{t.noTravelFolder}</p>;
            if (empty === "no_trips") return <p className="muted">{t.noTrips}</p>;
            return null;
          })()}
          <Button onClick={() => setEditing("new")}>{t.newTrip}</Button>
          {editing !== null ? (
            <TripForm key={editing === "new" ? "new" : `${editing.scope_id}/${editing.slug}`} scopeId={scopeId} brains={brains} editing={editing === "new" ? null : editing} onSaved={saved} />
          ) : null}
          {state.shelf.itineraries.map((trip) => (
            <div key={`${trip.scope_id}/${trip.slug}`} className="stack">
              <Trip trip={trip} attribution={state.shelf.weather_attribution} onEdit={() => setEditing(trip)} showBrain={brains !== null} />
              <EntryForm trip={trip} onSaved={saved} />
              <ImportForm trip={trip} onSaved={saved} />
            </div>
          ))}
          <NameList title={t.unreadable} names={state.shelf.unreadable} />
          <NameList title={t.unresolved} names={state.shelf.unresolved} />
          <NameList title={t.failed} names={state.shelf.failed} />
          <NameList title={t.unavailable} names={state.shelf.scopes_unavailable} />
        </div>
      ) : null}
    </Card>
  );
}
