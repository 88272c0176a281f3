import type { ReactNode } from "react";

export type BadgeTone = "neutral" | "accent" | "success" | "warning" | "danger";

/** A short status word beside a name. */
export function Badge({ tone = "neutral", children, className, ...rest }: { tone?: BadgeTone; children: ReactNode; className?: string; "data-testid"?: string }) {
  const toneClass = tone === "neutral" ? "" : ` badge-${tone}`;
  return (
    <span className={`badge${toneClass}${className ? ` ${className}` : ""}`} {...rest}>
      {children}
    </span>
  );
}
