import { useId, type InputHTMLAttributes, type ReactNode } from "react";

/** The attributes a control takes so its label, hint and error are read with it. */
export interface FieldControlProps {
  id: string;
  "aria-describedby"?: string;
  "aria-invalid"?: true;
}

/**
 * A labelled control with an optional hint and error. Both are tied to the control through
 * aria-describedby, so a screen reader reads them when the control takes focus.
 */
export function Field({
  label,
  hint,
  error,
  id,
  className,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  id?: string;
  className?: string;
  children: (control: FieldControlProps) => ReactNode;
}) {
  const own = useId();
  const controlId = id ?? `field-${own.replace(/[^A-Za-z0-9_-]/g, "")}`;
  const hintId = hint ? `${controlId}-hint` : null;
  const errorId = error ? `${controlId}-error` : null;
  const describedBy = [hintId, errorId].filter(Boolean).join(" ") || undefined;
  return (
    <div className={`field${className ? ` ${className}` : ""}`}>
      <label htmlFor={controlId}>{label}</label>
      {children({ id: controlId, "aria-describedby": describedBy, "aria-invalid": error ? true : undefined })}
      {hint && (
        <p className="field-hint" id={hintId ?? undefined}>
          {hint}
        </p>
      )}
      {error && (
        <p className="field-error" id={errorId ?? undefined} role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

/** A one-line text input in a Field. */
export function TextField({
  label,
  hint,
  error,
  id,
  ...rest
}: InputHTMLAttributes<HTMLInputElement> & { label: ReactNode; hint?: ReactNode; error?: ReactNode; id: string }) {
  return (
    <Field label={label} hint={hint} error={error} id={id}>
      {(control) => <input {...control} {...rest} />}
    </Field>
  );
}
