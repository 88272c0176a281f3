import { useCallback, useEffect, useState } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, SkeletonCards } from "../../components/ui";
import { common } from "../../i18n/common";
import { commands } from "../../generated/commands";
import type { TripItinerary, TripShelf } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { travelTexts } from "./texts";
import { NameList, Trip } from "./TripCard";
import { EntryForm, ImportForm, TripForm } from "./TripForms";
import { type Brain, emptyShelf } from "./trip-words";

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
