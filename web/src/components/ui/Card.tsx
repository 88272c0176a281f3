import type { ReactNode } from "react";

/** A raised surface for one subject: an optional heading (with icon and actions) over its content. */
export function Card({
  title,
  icon,
  actions,
  children,
  className,
}: {
  title?: ReactNode;
  icon?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  const heading = title ? (
    <h2 className="card-title">
      {icon}
      {title}
    </h2>
  ) : null;
  return (
    <section className={`card${className ? ` ${className}` : ""}`}>
      {actions ? (
        <div className="card-head">
          {heading}
          <div className="row-actions">{actions}</div>
        </div>
      ) : (
        heading
      )}
      {children}
    </section>
  );
}
