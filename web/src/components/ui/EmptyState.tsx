import type { ReactNode } from "react";

/** What an empty list or page says: an icon, one sentence with the way forward, and its action. */
export function EmptyState({ icon, children, action, className }: { icon?: ReactNode; children: ReactNode; action?: ReactNode; className?: string }) {
  return (
    <div className={`empty-state${className ? ` ${className}` : ""}`}>
      {icon ? (
        <span className="empty-state-icon" aria-hidden="true">
          {icon}
        </span>
      ) : null}
      <p className="empty-state-text">{children}</p>
      {action ? <div className="row">{action}</div> : null}
    </div>
  );
}
