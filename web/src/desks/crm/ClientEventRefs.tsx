import { useCallback, useState } from "react";
import { EventTargetPicker, type PickedEvent } from "../../calls/EventTargetPicker";
import { useExplain } from "../../calls/explain";
import { Button } from "../../components/ui";
import { commands, type CallClientKind, type NorvEventRef } from "../../generated/commands";
import { eventPickerTexts } from "../../calls/texts";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { crmTexts } from "./texts";
import { FailureText } from "../../components/FailureText";

export const MAX_EVENT_REFS = 100;

export interface ClientRefsRecord {
  kind: CallClientKind;
  id: string;
  /** The client's name as the sales snapshot gives it; empty when it has none. */
  name: string;
  recordHash: string;
  refs: NorvEventRef[];
}

/** Two references name the same event when their pairs match ignoring letter case. */
export function sameRef(a: NorvEventRef, b: NorvEventRef): boolean {
  return a.connection_id.toLowerCase() === b.connection_id.toLowerCase() && a.client_event_id.toLowerCase() === b.client_event_id.toLowerCase();
}

/** The events listed so far by id (lower case), each with its name, empty for an unnamed one. */
export type ListedNames = Record<string, string>;

/**
 * What a saved reference reads as: a listed event by its name, or as the list calls an event with
 * none; only an event the list has not shown is said to be outside it.
 */
export function refName(ref: NorvEventRef, listed: ListedNames, words: { unnamed: string; notListed: string }): string {
  const name = listed[ref.client_event_id.toLowerCase()];
  if (name === undefined) return words.notListed;
  return name.trim() || words.unnamed;
}

/**
 * Keeps one sales client's event references: the whole list is replaced at once against the record
 * hash last read, and each saved answer supplies the hash for the next change.
 */
export function ClientEventRefsEditor({ tenantId, client }: { tenantId: string; client: ClientRefsRecord }) {
  const t = useTexts(crmTexts);
  const p = useTexts(eventPickerTexts);
  const explain = useExplain();
  const [saved, setSaved] = useState({ hash: client.recordHash, refs: client.refs });
  const [refs, setRefs] = useState<NorvEventRef[]>(client.refs);
  const [names, setNames] = useState<ListedNames>({});
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);
  const learn = useCallback((events: PickedEvent[]) => {
    setNames((old) => {
      const known = { ...old };
      for (const e of events) known[e.event_id.toLowerCase()] = e.name;
      return known;
    });
  }, []);
  const heading = t.refsFor(client.kind, client.name.trim() || null);
  const changed = refs.length !== saved.refs.length || refs.some((r, i) => r.connection_id !== saved.refs[i].connection_id || r.client_event_id !== saved.refs[i].client_event_id);

  const save = async () => {
    setBusy(true);
    setNotice(null);
    try {
      const answer = await commands.clientEventRefsPut(tenantId, client.kind, client.id, saved.hash, refs);
      if (answer.status === "ok") {
        setSaved({ hash: answer.data.record_hash, refs: answer.data.refs });
        setRefs(answer.data.refs);
        setNotice({ ok: true, text: t.refsSaved });
      } else setNotice({ ok: false, text: explain(answer.error) });
    } catch (e) {
      setNotice({ ok: false, text: explain(errorText(e)) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="stack client-event-refs" aria-label={heading}>
      <h4>{heading}</h4>
      {refs.length === 0 ? (
        <p className="muted">{t.refsEmpty}</p>
      ) : (
        <ul className="list">
          {refs.map((r) => (
            <li key={`${r.connection_id}/${r.client_event_id}`} className="list-row">
              <span>{refName(r, names, { unnamed: p.unnamed, notListed: t.refsUnnamed })}</span>
              <Button kind="ghost" onClick={() => setRefs((old) => old.filter((o) => o !== r))}>
                {t.refsRemove}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {refs.length >= MAX_EVENT_REFS ? (
        <p className="muted">{t.refsLimit}</p>
      ) : (
        <EventTargetPicker
          tenantId={tenantId}
          actionLabel={t.refsAdd}
          onListed={learn}
          onPick={(picked) => {
            const ref = { connection_id: picked.connection_id, client_event_id: picked.event_id };
            setNames((old) => ({ ...old, [picked.event_id.toLowerCase()]: picked.name }));
            setRefs((old) => (old.some((o) => sameRef(o, ref)) || old.length >= MAX_EVENT_REFS ? old : [...old, ref]));
          }}
        />
      )}
      <Button kind="primary" busy={busy} disabled={!changed} onClick={() => void save()}>
        {t.refsSave}
      </Button>
      {notice && <p role={notice.ok ? "status" : "alert"}><FailureText text={notice.text} /></p>}
    </section>
  );
}
