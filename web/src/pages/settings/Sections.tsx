import type { ReactNode } from "react";
import { useTexts } from "../../i18n/locale";
import { sectionTexts } from "./sections-texts";
import "./settings.css";

export type SectionKey = "you" | "workspaces" | "models" | "tools" | "brain" | "computer";

export const SECTION_ORDER: SectionKey[] = ["you", "workspaces", "models", "tools", "brain", "computer"];

export const sectionId = (key: SectionKey) => `settings-part-${key}`;

/** The links to each part of Settings, in view beside the parts. */
export function SectionIndex() {
  const t = useTexts(sectionTexts);
  return (
    <nav className="section-index settings-index" aria-label={t.index}>
      <p className="section-index-title" aria-hidden="true">
        {t.index}
      </p>
      <ul>
        {SECTION_ORDER.map((key) => (
          <li key={key}>
            <a href={`#${sectionId(key)}`}>{t[key]}</a>
          </li>
        ))}
      </ul>
    </nav>
  );
}

/** One part of Settings under its heading, the target of its index link. */
export function SettingsPart({ part, children }: { part: SectionKey; children: ReactNode }) {
  const t = useTexts(sectionTexts);
  return (
    <section id={sectionId(part)} className="section-part settings-part" aria-labelledby={`${sectionId(part)}-title`}>
      <h2 id={`${sectionId(part)}-title`}>{t[part]}</h2>
      <div className="section-grid">{children}</div>
    </section>
  );
}
