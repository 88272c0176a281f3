import type { ReactNode } from "react";

/** What a picker takes: the workspace it lists for, the action that hands the pick on, and that action. */
export interface PickerProps<T> {
  tenantId: string;
  actionLabel: string;
  busy?: boolean;
  onPick: (picked: T) => void;
}

/** A set of radio rows under a legend; `chosen` is the key of the checked row. */
export function RadioChoices<T>({
  legend,
  name,
  items,
  keyOf,
  chosen,
  onChoose,
  children,
}: {
  legend: ReactNode;
  name: string;
  items: T[];
  keyOf: (item: T) => string;
  chosen: string | null;
  onChoose: (key: string) => void;
  children: (item: T) => ReactNode;
}) {
  return (
    <fieldset>
      <legend>{legend}</legend>
      {items.map((item) => (
        <label key={keyOf(item)} className="radio-choice">
          <input type="radio" name={name} checked={chosen === keyOf(item)} onChange={() => onChoose(keyOf(item))} />
          <span className="radio-choice-text">{children(item)}</span>
        </label>
      ))}
    </fieldset>
  );
}
