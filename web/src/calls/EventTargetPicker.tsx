import { useEffect, useState } from "react";
import { Button, ErrorMessage, RadioChoices, Skeleton, type PickerProps } from "../components/ui";
import { commands, type CallEventTarget } from "../generated/commands";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { errorText } from "../lib/ipc";
import { useExplain } from "./explain";
import { eventPickerTexts } from "./texts";

export interface PickedEvent {
  connection_id: string;
  event_id: string;
  name: string;
}

interface Listed {
  connection_id: string;
  target: CallEventTarget;
}

/**
 * The events a call or a client can be tied to, page by page from the runtime; the member picks
 * one and the action hands it on with the connection of the page it came from.
 */
export function EventTargetPicker({
  tenantId,
  actionLabel,
  busy = false,
  onPick,
  onListed,
}: PickerProps<PickedEvent> & { onListed?: (events: PickedEvent[]) => void }) {
  const t = useTexts(eventPickerTexts);
  const c = useTexts(common);
  const explain = useExplain();
  const [items, setItems] = useState<Listed[]>([]);
  const [next, setNext] = useState<string | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    commands
      .callEventTargets(tenantId, cursor)
      .catch((e: unknown) => ({ status: "error" as const, error: errorText(e) }))
      .then((answer) => {
        if (!live) return;
        if (answer.status === "ok") {
          const page = answer.data;
          setItems((old) => [...(cursor === null ? [] : old), ...page.items.map((target) => ({ connection_id: page.connection_id, target }))]);
          setNext(page.next_cursor);
        } else setError(answer.error);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [tenantId, cursor, attempt]);

  // Whoever shows saved references names them from the events listed so far.
  useEffect(() => {
    onListed?.(items.map((l) => ({ connection_id: l.connection_id, event_id: l.target.event_id, name: l.target.event_name })));
  }, [items, onListed]);

  const keyOf = (l: Listed) => `${l.connection_id}/${l.target.event_id.toLowerCase()}`;
  const picked = items.find((l) => keyOf(l) === chosen) ?? null;

  return (
    <div className="stack event-targets">
      {items.length > 0 && (
        <RadioChoices legend={t.label} name={`event-target-${tenantId}`} items={items} keyOf={keyOf} chosen={chosen} onChoose={setChosen}>
          {(l) => (
            <>
              <span>{l.target.event_name || t.unnamed}</span>
              {l.target.client_label && <span className="muted"> {t.forClient(l.target.client_label)}</span>}
            </>
          )}
        </RadioChoices>
      )}
      {loading && <Skeleton lines={2} label={t.loading} />}
      {!loading && !error && items.length === 0 && <p className="muted">{t.none}</p>}
      {error && <ErrorMessage text={explain(error)} onRetry={() => setAttempt((n) => n + 1)} retryLabel={c.tryAgain} />}
      <div className="row">
        {next && !loading && <Button onClick={() => setCursor(next)}>{t.more}</Button>}
        <Button
          kind="primary"
          busy={busy}
          disabled={!picked}
          onClick={() => picked && onPick({ connection_id: picked.connection_id, event_id: picked.target.event_id, name: picked.target.event_name })}
        >
          {actionLabel}
        </Button>
      </div>
    </div>
  );
}
