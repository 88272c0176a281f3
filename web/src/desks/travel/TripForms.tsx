import { useState, type FormEvent } from "react";
import { Button, DateField } from "../../components/ui";
import { commands } from "../../generated/commands";
import type { TripItinerary, TripSegmentInput } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { travelTexts } from "./texts";
import { FailureText } from "../../components/FailureText";
import { type Brain, slugFromName } from "./trip-words";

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
function LabelledInput({ label, value, onText, readOnly }: { label: string; value: string; onText: (text: string) => void; readOnly?: boolean }) {
  return (
    <label>
      {label}
      <input value={value} onChange={(e) => onText(e.target.value)} readOnly={readOnly} />
    </label>
  );
}

export function TripForm({ scopeId, brains, editing, onSaved }: { scopeId: string; brains: Brain[] | null; editing: TripItinerary | null; onSaved: () => void }) {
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
        <DateField label={t.start} value={start} onChange={setStart} />
        <DateField label={t.end} value={end} onChange={setEnd} />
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

export function EntryForm({ trip, onSaved }: { trip: TripItinerary; onSaved: () => void }) {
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

export function ImportForm({ trip, onSaved }: { trip: TripItinerary; onSaved: () => void }) {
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
      <DateField label={t.exportedAt} value={exportedAt} onChange={setExportedAt} />
      <Button kind="primary" type="submit" busy={outcome.kind === "busy"}>
        {t.chooseFile}
      </Button>
      <Said outcome={outcome} />
    </form>
  );
}
