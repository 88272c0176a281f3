import type { ReactNode } from "react";
import { useTexts } from "../../i18n/locale";
import { sectionTexts } from "./sections-texts";
import "./settings.css";

export type SectionKey = "you" | "workspaces" | "models" | "tools" | "brain" | "computer";

export const SECTION_ORDER: SectionKey[] = ["you", "workspaces", "models", "tools", "brain", "computer"];

export const sectionId = (key: SectionKey) => `settings-part-${key}`;

/** The links to each part of Settings, at the top of the page. */
export function SectionIndex() {
  const t = useTexts(sectionTexts);
  return (
    <nav className="settings-index" aria-label={t.index}>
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
    <section id={sectionId(part)} className="settings-part stack" aria-labelledby={`${sectionId(part)}-title`}>
      <h2 id={`${sectionId(part)}-title`}>{t[part]}</h2>
      {children}
    </section>
  );
}
