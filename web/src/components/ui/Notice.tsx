import { CircleAlert, CircleCheck, Info, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";

export type NoticeTone = "info" | "warning" | "alert" | "success";

const TONE_ICONS = { info: Info, warning: TriangleAlert, alert: CircleAlert, success: CircleCheck } as const;

/** One notice of the root layer or a page: an icon for its tone, title, description, actions. */
export function Notice({
  title,
  children,
  actions,
  tone = "info",
  role,
}: {
  title: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  tone?: NoticeTone;
  role?: "status" | "alert";
}) {
  const Icon = TONE_ICONS[tone];
  return (
    <div className={`banner banner-${tone}`} role={role ?? (tone === "alert" ? "alert" : "status")}>
      <Icon className="banner-icon" size={18} aria-hidden="true" />
      <div className="banner-body">
        <strong className="banner-title">{title}</strong>
        {children && <div className="banner-text">{children}</div>}
      </div>
      {actions && <div className="banner-actions">{actions}</div>}
    </div>
  );
}

/** The name the root layer and the pages already use for a notice. */
export const Banner = Notice;
