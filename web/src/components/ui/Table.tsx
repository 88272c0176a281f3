import type { ReactNode } from "react";

/** A data table that scrolls sideways inside its card instead of widening the page. */
export function Table({ caption, head, children, className }: { caption?: ReactNode; head: ReactNode[]; children: ReactNode; className?: string }) {
  return (
    <div className="table-wrap">
      <table className={`table${className ? ` ${className}` : ""}`}>
        {caption ? <caption>{caption}</caption> : null}
        <thead>
          <tr>
            {head.map((cell, i) => (
              <th key={i} scope="col">
                {cell}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}
