import type { ReactNode } from "react";

/**
 * One row of a list: a lead (portrait or icon), the title over its detail, and trailing values or
 * actions. Each part is its own element, so a name, a status and a role never run together.
 */
export function ListRow({
  lead,
  title,
  detail,
  trail,
  className,
  ...rest
}: {
  lead?: ReactNode;
  title: ReactNode;
  detail?: ReactNode;
  trail?: ReactNode;
  className?: string;
  "data-testid"?: string;
}) {
  return (
    <li className={`list-row${className ? ` ${className}` : ""}`} {...rest}>
      {lead ? <span className="list-row-lead">{lead}</span> : null}
      <div className="list-row-main">
        <span className="list-row-title">{title}</span>
        {detail ? <span className="list-row-detail">{detail}</span> : null}
      </div>
      {trail ? <div className="list-row-trail">{trail}</div> : null}
    </li>
  );
}
