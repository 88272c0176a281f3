import { useId, type ReactNode } from "react";

/**
 * A named group of a long form's fields. The fields sit in two columns where the form is wide and
 * in one where it is narrow; a field marked `field-wide` (notes, a long text) takes the whole row.
 */
export function FormSection({ title, children, className }: { title?: ReactNode; children: ReactNode; className?: string }) {
  const headingId = useId();
  return (
    <section className={`form-section${className ? ` ${className}` : ""}`} aria-labelledby={title ? headingId : undefined}>
      {title ? (
        <h3 className="form-section-title" id={headingId}>
          {title}
        </h3>
      ) : null}
      <div className="form-grid">{children}</div>
    </section>
  );
}
