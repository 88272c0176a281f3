import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { Tooltip } from "./Tooltip";

// "ghost" is the older name of "quiet"; both draw the same borderless button.
export type ButtonKind = "primary" | "secondary" | "quiet" | "danger" | "ghost";
export type ButtonSize = "sm" | "md" | "lg";

type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  kind?: ButtonKind;
  size?: ButtonSize;
  busy?: boolean;
  /** An icon drawn before the label (a lucide icon, sized by the button). */
  icon?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
};

export function buttonClass(kind: ButtonKind = "secondary", size: ButtonSize = "md", extra?: string): string {
  const look = kind === "ghost" ? "quiet" : kind;
  return ["btn", `btn-${look}`, size !== "md" ? `btn-${size}` : "", extra ?? ""].filter(Boolean).join(" ");
}

export function Button({ kind = "secondary", size = "md", busy = false, icon, className, children, disabled, type = "button", ...rest }: ButtonProps) {
  return (
    <button type={type} className={buttonClass(kind, size, className)} disabled={disabled || busy} aria-busy={busy || undefined} {...rest}>
      {busy ? <span className="spinner spinner-inline" aria-hidden="true" /> : icon}
      {children}
    </button>
  );
}

/** A button that shows only its icon; the label is what assistive technology reads and the tooltip shows. */
export function IconButton({
  label,
  icon,
  kind = "quiet",
  size = "md",
  className,
  ...rest
}: Omit<ButtonProps, "children" | "icon" | "aria-label"> & { label: string; icon: ReactNode }) {
  return (
    <Tooltip content={label}>
      <Button kind={kind} size={size} className={`btn-icon${className ? ` ${className}` : ""}`} aria-label={label} icon={icon} {...rest} />
    </Tooltip>
  );
}
