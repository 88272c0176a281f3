import {
  Brain,
  ChartColumn,
  Coffee,
  FileText,
  GraduationCap,
  House,
  Inbox,
  Layers,
  Lightbulb,
  Plug,
  Settings,
  type LucideIcon,
} from "lucide-react";
import type { NAV_ENTRIES } from "./nav";

/** One icon per page of the sidebar, so a page is found at a glance. */
export const NAV_ICONS: Record<(typeof NAV_ENTRIES)[number]["key"], LucideIcon> = {
  home: House,
  brain: Brain,
  master: Layers,
  connect: Plug,
  docs: FileText,
  wishes: Lightbulb,
  academy: GraduationCap,
  watercooler: Coffee,
  inbox: Inbox,
  reports: ChartColumn,
  settings: Settings,
};
