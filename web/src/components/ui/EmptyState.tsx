import type { ReactNode } from "react";

/**
 * What an empty list or page says: an icon, an optional heading, one sentence with the way forward,
 * and its action.
 */
export function EmptyState({
  icon,
  title,
  children,
  action,
  className,
}: {
  icon?: ReactNode;
  title?: ReactNode;
  children: ReactNode;
  action?: ReactNode;
  className?: string;
}) {
  return (
    <div className={`empty-state${className ? ` ${className}` : ""}`}>
      {icon ? (
        <span className="empty-state-icon" aria-hidden="true">
          {icon}
        </span>
      ) : null}
      {title ? <h2 className="empty-state-title">{title}</h2> : null}
      <p className="empty-state-text">{children}</p>
      {action ? <div className="row">{action}</div> : null}
    </div>
  );
}
