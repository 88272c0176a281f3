import type { ReactNode } from "react";
import type { BadgeTone } from "./Badge";

/**
 * One row of a list: a lead (portrait or icon), the title over its detail, and trailing values or
 * actions. Each part is its own element, so a name, a status and a role never run together.
 */
export function ListRow({
  lead,
  leadTone,
  title,
  detail,
  trail,
  className,
  ...rest
}: {
  lead?: ReactNode;
  /** The lead's colour when it stands for a state (done, failed, waiting). */
  leadTone?: BadgeTone;
  title: ReactNode;
  detail?: ReactNode;
  trail?: ReactNode;
  className?: string;
  "data-testid"?: string;
}) {
  return (
    <li className={`list-row${className ? ` ${className}` : ""}`} {...rest}>
      {lead ? (
        <span className="list-row-lead" data-tone={leadTone}>
          {lead}
        </span>
      ) : null}
      <div className="list-row-main">
        <span className="list-row-title">{title}</span>
        {detail ? <span className="list-row-detail">{detail}</span> : null}
      </div>
      {trail ? <div className="list-row-trail">{trail}</div> : null}
    </li>
  );
}
