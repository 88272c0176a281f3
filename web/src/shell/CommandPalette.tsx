import { useEffect, useMemo, useRef, useState } from "react";
import { Dialog } from "../components/ui";
import { deskLabel, desksFor, displayName, PRIMARY_DESK } from "../agents/roster";
import { useLocale, useTexts } from "../i18n/locale";
import { pageTexts } from "../pages/page-texts";
import { useRouter } from "../routing/router";
import { frameTexts } from "./frame-texts";
import { useOverlays } from "./overlays";
import { useScope } from "./scope";
import { MASTER_SCOPE_ID } from "./scope-model";
import { NAV_ENTRIES } from "./nav";
import { paletteBrainTexts, useEntityMatches } from "./palette-brain";

export const MAX_DESK_MATCHES = 6;

interface Entry {
  id: string;
  label: string;
  hint?: string;
  go: () => void;
}

/** The ⌘K palette: pages, "Make a wish", matching desks and a question for the primary desk. */
export function CommandPalette() {
  const t = useTexts(frameTexts);
  const p = useTexts(pageTexts);
  const { language } = useLocale();
  const { paletteOpen, setPaletteOpen } = useOverlays();
  const { current, scopes } = useScope();
  const { navigate } = useRouter();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const b = useTexts(paletteBrainTexts);
  // The brain is searched in every workspace the current view reaches.
  const brainScopes = useMemo(
    () =>
      current?.type === "master"
        ? scopes.filter((s) => s.provisioned && s.id !== MASTER_SCOPE_ID).map((s) => s.id)
        : current && current.provisioned
          ? [current.id]
          : [],
    [current, scopes],
  );
  const brain = useEntityMatches(paletteOpen ? brainScopes : [], query);

  useEffect(() => {
    if (paletteOpen) {
      setQuery("");
      setSelected(0);
      input.current?.focus();
    }
  }, [paletteOpen]);

  const entries = useMemo<Entry[]>(() => {
    const go = (path: string) => () => {
      setPaletteOpen(false);
      navigate(path);
    };
    const q = query.trim().toLowerCase();
    const hasMaster = scopes.some((s) => s.id === MASTER_SCOPE_ID);
    const pages = [...NAV_ENTRIES]
      .filter((e) => e.key !== "master" || hasMaster)
      .map((e, i) => ({ id: `page:${e.path}`, label: p[e.key], hint: i < 9 ? `⌘${i + 1}` : undefined, go: go(e.path) }))
      .filter((e) => !q || e.label.toLowerCase().includes(q));
    const wish = { id: "wish", label: t.makeWish, go: go("/wishes/?compose=1") };
    const desks = desksFor(current)
      .filter((d) => !q || displayName(d, language).toLowerCase().includes(q) || deskLabel(d, language).toLowerCase().includes(q))
      .sort((a, b) => Number(b.slug === PRIMARY_DESK) - Number(a.slug === PRIMARY_DESK))
      .slice(0, MAX_DESK_MATCHES)
      .map((d) => ({ id: `desk:${d.slug}`, label: `${displayName(d, language)} · ${deskLabel(d, language)}`, go: go(`/agents/${d.slug}/`) }));
    const several = brainScopes.length > 1;
    const entities = q
      ? brain.matches.map((m) => ({
          id: `entity:${m.scopeId}:${m.id}`,
          label: b.inBrain([m.name, m.type, several ? (scopes.find((s) => s.id === m.scopeId)?.name ?? m.scopeId) : null].filter(Boolean).join(" · ")),
          go: go(`/brain/?entity=${encodeURIComponent(m.name)}`),
        }))
      : [];
    const ask = q ? [{ id: "ask", label: t.ask(query.trim()), go: go(`/agents/${PRIMARY_DESK}/?q=${encodeURIComponent(query.trim())}`) }] : [];
    return [...pages, ...(!q || t.makeWish.toLowerCase().includes(q) ? [wish] : []), ...desks, ...entities, ...ask];
  }, [query, current, scopes, navigate, setPaletteOpen, p, t, b, language, brain, brainScopes]);

  useEffect(() => {
    if (!paletteOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setPaletteOpen(false);
      // ⌘1–⌘9 jump to the numbered pages.
      if ((e.metaKey || e.ctrlKey) && !e.shiftKey && /^Digit[1-9]$/.test(e.code)) {
        const hinted = entries.filter((x) => x.hint);
        const target = hinted[Number(e.code.slice(5)) - 1];
        if (target) {
          e.preventDefault();
          target.go();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [paletteOpen, entries, setPaletteOpen]);

  if (!paletteOpen) return null;
  const active = Math.min(selected, Math.max(0, entries.length - 1));
  return (
    <Dialog open onOpenChange={setPaletteOpen} title={t.paletteLabel} hideTitle className="palette">
        <input
          ref={input}
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-list"
          aria-activedescendant={entries[active] ? `palette-${active}` : undefined}
          placeholder={t.palettePlaceholder}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setSelected((s) => Math.min(s + 1, entries.length - 1));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setSelected((s) => Math.max(s - 1, 0));
            } else if (e.key === "Enter" && entries[active]) {
              e.preventDefault();
              entries[active].go();
            }
          }}
        />
        <ul id="palette-list" role="listbox">
          {entries.length === 0 && <li className="palette-empty">{t.noMatches}</li>}
          {brain.outOfReach && query.trim() !== "" && (
            <li className="palette-note" role="note">
              {b.outOfReach}
            </li>
          )}
          {entries.map((entry, i) => (
            <li
              key={entry.id}
              id={`palette-${i}`}
              role="option"
              aria-selected={i === active}
              onMouseEnter={() => setSelected(i)}
              onClick={entry.go}
            >
              <span>{entry.label}</span>
              {entry.hint && <kbd>{entry.hint}</kbd>}
            </li>
          ))}
        </ul>
    </Dialog>
  );
}
