import type { ReactNode } from "react";
import { useTexts } from "../../i18n/locale";
import { sectionTexts } from "./sections-texts";
import "./settings.css";

export type SectionKey = "you" | "workspaces" | "models" | "tools" | "brain" | "computer";

export const SECTION_ORDER: SectionKey[] = ["you", "workspaces", "models", "tools", "brain", "computer"];

export const sectionId = (key: SectionKey) => `settings-part-${key}`;

/** One part of Settings under its heading, the anchor its tab names. */
export function SettingsPart({ part, children }: { part: SectionKey; children: ReactNode }) {
  const t = useTexts(sectionTexts);
  return (
    <section id={sectionId(part)} className="section-part settings-part" aria-labelledby={`${sectionId(part)}-title`}>
      <h2 id={`${sectionId(part)}-title`}>{t[part]}</h2>
      <div className="section-grid">{children}</div>
    </section>
  );
}
