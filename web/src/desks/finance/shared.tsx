import type { ReactNode } from "react";
import { DateField } from "../../components/ui/DateField";

/** A finance refusal as the member reads it: the sentence without the "runtime error: " kind. */
export function refusalText(error: string): string {
  return error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
}

export function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children}
    </div>
  );
}

export function Choice<T extends string>({
  id,
  label,
  value,
  words,
  onChange,
  wordLabel = (w) => w,
}: {
  id: string;
  label: string;
  value: T;
  words: readonly T[];
  onChange: (value: T) => void;
  /** How each word reads; the stored key is the option's value. */
  wordLabel?: (word: T) => string;
}) {
  return (
    <Field id={id} label={label}>
      <select id={id} data-testid={id} value={value} onChange={(e) => onChange(e.target.value as T)}>
        {words.map((w) => (
          <option key={w} value={w}>
            {wordLabel(w)}
          </option>
        ))}
      </select>
    </Field>
  );
}

export function Text({
  id,
  label,
  value,
  onChange,
  hint,
  multiline = false,
  type = "text",
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  hint?: string;
  multiline?: boolean;
  /**
   * "date" for a calendar day typed as the member's language writes it, its value the YYYY-MM-DD
   * the records keep; "month" for a calendar month, its value YYYY-MM.
   */
  type?: "text" | "date" | "month";
}) {
  if (type === "date") return <DateField id={id} label={label} value={value} onChange={onChange} hint={hint} />;
  return (
    <Field id={id} label={label}>
      {multiline ? (
        <textarea id={id} data-testid={id} value={value} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input id={id} data-testid={id} type={type} value={value} onChange={(e) => onChange(e.target.value)} />
      )}
      {hint && <p className="field-hint">{hint}</p>}
    </Field>
  );
}

export function Pager({
  offset,
  limit,
  total,
  shown,
  onOffset,
  texts,
}: {
  offset: number;
  limit: number;
  total: number;
  shown: number;
  onOffset: (offset: number) => void;
  texts: { previous: string; next: string; page: (from: number, to: number, total: number) => string };
}) {
  // An empty list says so itself; a pager under it would only read "0–0 of 0".
  if (total === 0 && shown === 0 && offset === 0) return null;
  return (
    <div className="row">
      <button type="button" className="btn btn-ghost" disabled={offset === 0} onClick={() => onOffset(Math.max(0, offset - limit))}>
        {texts.previous}
      </button>
      <span className="muted">{texts.page(shown === 0 ? 0 : offset + 1, offset + shown, total)}</span>
      <button type="button" className="btn btn-ghost" disabled={offset + shown >= total} onClick={() => onOffset(offset + limit)}>
        {texts.next}
      </button>
    </div>
  );
}
