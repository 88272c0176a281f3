/** The entry's prose, kept by the canvas; dictation attaches here by feeding the same `onChange`. */
export function JournalEntryBody({
  id,
  label,
  value,
  onChange,
  disabled = false,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
}) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <textarea id={id} rows={8} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}
