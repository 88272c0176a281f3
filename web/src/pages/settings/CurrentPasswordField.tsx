import { TextField } from "../../components/ui";

/** The member's current password, asked again before a sensitive change; typing clears the last problem. */
export function CurrentPasswordField({
  id,
  label,
  value,
  problem,
  onChange,
  onEdited,
}: {
  id: string;
  label: string;
  value: string;
  problem: string | null;
  onChange: (value: string) => void;
  onEdited: () => void;
}) {
  return (
    <TextField
      id={id}
      label={label}
      type="password"
      autoComplete="current-password"
      value={value}
      onChange={(e) => {
        onChange(e.target.value);
        onEdited();
      }}
      error={problem ?? undefined}
    />
  );
}
