import { useState } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type CrmHistoryItem } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatDateTime } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { touchedSet } from "./sales-model";
import { salesTexts } from "./sales-texts";
import { FailureText } from "../../components/FailureText";
import { type Client, type Reread, useRefusal, uuid } from "./sales-desk-parts";

/** An activity entry's own words; only what the member touched is sent. */
function EntryEditor({ item, onSave }: { item: CrmHistoryItem; onSave: (set: Record<string, string | null>) => void }) {
  const t = useTexts(salesTexts);
  const original = { summary: item.summary, body: item.body };
  const [form, setForm] = useState<Record<string, string | null>>(original);
  return (
    <form className="stack entry-edit" aria-label={t.editEntry} onSubmit={(e) => { e.preventDefault(); onSave(touchedSet(original, form)); }}>
      <label className="field">
        {t.summary}
        <input value={form.summary ?? ""} onChange={(e) => setForm({ ...form, summary: e.target.value })} />
      </label>
      <label className="field">
        {t.notes}
        <textarea value={form.body ?? ""} onChange={(e) => setForm({ ...form, body: e.target.value })} />
      </label>
      <Button kind="primary" type="submit">{t.save}</Button>
    </form>
  );
}

export function Activity({ tenantId, client, reread }: { tenantId: string; client: Client; reread: Reread }) {
  const t = useTexts(salesTexts);
  const when = useFormatDateTime();
  const c = useTexts(common);
  const refusal = useRefusal(reread);
  const [pages, setPages] = useState<{ offset: number; generation: string | null }>({ offset: 0, generation: null });
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmHistory(tenantId, client.kind, client.record.slug, pages.offset, pages.generation), [tenantId, client.record.slug, pages, attempt]);
  const [touchId, setTouchId] = useState(uuid);
  const [summary, setSummary] = useState("");
  const [nextStep, setNextStep] = useState("");
  const [clearStep, setClearStep] = useState(false);
  const again = () => {
    setPages({ offset: 0, generation: null });
    setAttempt(attempt + 1);
  };
  const logTouch = async () => {
    const request: Parameters<typeof commands.crmClientTouch>[3] = {
      touchpoint_id: touchId,
      kind: nextStep !== "" || clearStep ? "follow_up_change" : "touch",
      occurred_at: new Date().toISOString(),
      summary,
    };
    if (nextStep !== "" || clearStep) {
      request.next_step = clearStep ? null : nextStep;
      request.expected_record_hash = client.record.recordHash ?? undefined;
    }
    const answer = await commands.crmClientTouch(tenantId, client.kind, client.record.slug, request);
    if (answer.status === "ok") {
      setTouchId(uuid());
      setSummary("");
      setNextStep("");
      again();
      reread();
    } else refusal.show(answer.error);
  };
  const entryChange = async (id: string, hash: string, set: Record<string, string | null>) => {
    const answer = await commands.crmTouchUpdate(tenantId, id, hash, set);
    if (answer.status === "error") {
      refusal.show(answer.error);
      return null;
    }
    again();
    return answer.data.record_hash;
  };
  const [editingEntry, setEditingEntry] = useState<string | null>(null);
  // A deleted entry leaves the activity; the hash its delete answered is what puts it back.
  const [removed, setRemoved] = useState<{ id: string; summary: string; recordHash: string }[]>([]);
  const removeEntry = async (item: CrmHistoryItem) => {
    if (!item.recordHash) return;
    const hash = await entryChange(item.id, item.recordHash, { deleted: "true" });
    if (hash !== null) setRemoved([...removed.filter((r) => r.id !== item.id), { id: item.id, summary: item.summary, recordHash: hash }]);
  };
  const restoreEntry = async (gone: { id: string; summary: string; recordHash: string }) => {
    if ((await entryChange(gone.id, gone.recordHash, { deleted: null })) !== null) setRemoved(removed.filter((r) => r !== gone));
  };
  return (
    <section className="stack" aria-label={t.activity}>
      <h4>{t.activity}</h4>
      {load.state === "loading" && <Skeleton lines={2} label={c.loading} />}
      {load.state === "error" && <ErrorMessage text={load.error} onRetry={again} retryLabel={c.tryAgain} />}
      {load.state === "ok" && (
        <ul className="list">
          {load.data.items.map((item) => (
            <li key={item.id} className="list-row" data-entry={item.id}>
              <div className="stack">
                <strong>{item.summary}</strong>
                <span className="muted">{when(item.occurredAt)}</span>
                {load.data.outsideTextMarked === true && item.outsideText === "synced" && <span className="muted">{t.synced}</span>}
                {load.data.outsideTextMarked === true && item.outsideText === "public_form" && <span className="muted">{t.publicForm}</span>}
              </div>
              {item.recordHash && (
                <div className="row">
                  <Button onClick={() => setEditingEntry(editingEntry === item.id ? null : item.id)}>{t.edit}</Button>
                  <Button onClick={() => void removeEntry(item)}>{t.delete}</Button>
                </div>
              )}
              {editingEntry === item.id && item.recordHash && (
                <EntryEditor
                  item={item}
                  onSave={async (set) => {
                    if (Object.keys(set).length === 0 || !item.recordHash) return;
                    if ((await entryChange(item.id, item.recordHash, set)) !== null) setEditingEntry(null);
                  }}
                />
              )}
            </li>
          ))}
        </ul>
      )}
      {load.state === "ok" && load.data.nextOffset !== null && (
        <Button onClick={() => setPages({ offset: load.data.nextOffset ?? 0, generation: load.data.generation })}>{t.moreActivity}</Button>
      )}
      {removed.length > 0 && (
        <ul className="list" aria-label={t.recentlyDeleted}>
          {removed.map((gone) => (
            <li key={gone.id} className="list-row" data-removed-entry={gone.id}>
              <span className="muted">{gone.summary}</span>
              <Button onClick={() => void restoreEntry(gone)}>{t.restore}</Button>
            </li>
          ))}
        </ul>
      )}
      <form className="stack" aria-label={t.logTouch} onSubmit={(e) => { e.preventDefault(); void logTouch(); }}>
        <label className="field">
          {t.summary}
          <input value={summary} onChange={(e) => setSummary(e.target.value)} />
        </label>
        <label className="field">
          {t.nextStep}
          <input value={nextStep} onChange={(e) => setNextStep(e.target.value)} disabled={clearStep} />
        </label>
        <label>
          <input type="checkbox" checked={clearStep} onChange={(e) => setClearStep(e.target.checked)} /> {t.clearNextStep}
        </label>
        <Button kind="primary" type="submit">{t.logTouch}</Button>
      </form>
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </section>
  );
}
