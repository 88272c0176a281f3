import { useState, type FormEvent } from "react";
import { Button, Card, DateField, TextField } from "../../components/ui";
import { commands, type JournalIngestResult } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { StorageKeys, useStoredValue } from "../../lib/storage";
import { personalFailure, type PersonalFailure } from "../personal-errors";
import { JournalEntryBody } from "./JournalEntryBody";
import { journalEntryTexts } from "./journal-entry-texts";

const isText = (value: unknown): value is string => typeof value === "string";

function localDate(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A picked day as the stamp the runtime stores: the local midday of that day, so no zone moves it a day. */
export function entryStamp(date: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  const at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
  return Number.isNaN(at.getTime()) ? null : at.toISOString();
}

type Saved = { result: JournalIngestResult } | { failure: PersonalFailure } | null;

/** A new journal entry by text, with its floor and an optional date, sealed into the personal brain. */
export function JournalCanvas({ scopeId, now = () => new Date() }: { scopeId: string; now?: () => Date }) {
  const t = useTexts(journalEntryTexts);
  const [body, setBody] = useStoredValue(StorageKeys.journalDraftBody, "", isText);
  const [floor, setFloor] = useStoredValue(StorageKeys.journalDraftFloor, "", isText);
  const [date, setDate] = useStoredValue(StorageKeys.journalDraftDate, "", isText);
  const [, setLastEntryDate] = useStoredValue<string | null>(StorageKeys.journalLastEntryDate, null);
  const [busy, setBusy] = useState(false);
  const [floorMissing, setFloorMissing] = useState(false);
  const [saved, setSaved] = useState<Saved>(null);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (floor.trim() === "") return setFloorMissing(true);
    setFloorMissing(false);
    setBusy(true);
    const ts = date ? entryStamp(date) : null;
    const answer = await commands
      .personalJournalIngest(scopeId, [{ floor, ts, body }])
      .catch((error: unknown) => ({ status: "error" as const, error: String(error) }));
    setBusy(false);
    if (answer.status !== "ok") return setSaved({ failure: personalFailure(answer.error, "invalid journal entry: ") });
    setSaved({ result: answer.data });
    setLastEntryDate(date || localDate(now()));
    setBody("");
    setDate("");
  };

  return (
    <Card title={t.entry}>
      <form className="stack" onSubmit={(e) => void save(e)}>
        <JournalEntryBody id="journal-body" label={t.body} value={body} onChange={setBody} disabled={busy} />
        <TextField
          id="journal-floor"
          label={t.floor}
          hint={t.floorHint}
          value={floor}
          onChange={(e) => setFloor(e.target.value)}
          error={floorMissing ? t.floorRequired : undefined}
        />
        <DateField id="journal-date" label={t.date} value={date} onChange={setDate} />
        <div className="row">
          <Button kind="primary" type="submit" busy={busy}>
            {busy ? t.saving : t.save}
          </Button>
        </div>
      </form>
      {saved && "result" in saved && (
        <div className="stack" data-testid="journal-saved">
          <p>{t.saved(saved.result.stored_total)}</p>
          {(saved.result.unmapped_floors ?? []).length > 0 && (
            <p className="notice" data-testid="journal-unmapped">
              {t.unmapped((saved.result.unmapped_floors ?? []).join(", "))}
            </p>
          )}
        </div>
      )}
      {saved && "failure" in saved && (
        <p className="notice" role="alert" data-testid="journal-failed" data-kind={saved.failure.kind}>
          {saved.failure.kind === "refused"
            ? t.refused(saved.failure.detail)
            : saved.failure.kind === "locked"
              ? t.locked
              : t.unavailable}
        </p>
      )}
    </Card>
  );
}
