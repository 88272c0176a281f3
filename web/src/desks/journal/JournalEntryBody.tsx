import { useRef } from "react";
import { Dictation } from "../../components/dictation/Dictation";

/** The entry's prose, kept by the canvas; dictation feeds the same `onChange`. */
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
  const field = useRef<HTMLTextAreaElement>(null);
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <textarea ref={field} id={id} rows={8} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
      <Dictation field={field} value={value} onChange={onChange} />
    </div>
  );
}
