import type { TripDossierShelfKey, TripShelf } from "../../generated/commands";
import type { Language } from "../../i18n/locale";
import { travelTexts } from "./texts";

type Texts = (typeof travelTexts)["en"];

export interface Brain {
  id: string;
  name: string;
}

/** A shelf key's words: a named shelf in the member's language, a custom one as she wrote it. */
export function shelfLabel(key: TripDossierShelfKey, t: Texts): string {
  return typeof key === "string" ? t.shelf(key) : key.custom;
}

/** "2026-08-01" as words in the member's language; the text itself when it is not a date. */
export function dateInWords(date: string, language: Language): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const when = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return new Intl.DateTimeFormat(language === "es" ? "es-ES" : "en-GB", { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" }).format(when);
}

/** Which empty state the counters tell, or none when there are trips. */
export function emptyShelf(shelf: TripShelf): "no_folders" | "no_travel_folder" | "no_trips" | null {
  if (shelf.itineraries.length > 0) return null;
  if (shelf.sources_scanned === 0) return "no_folders";
  if (shelf.sources_connected === 0) return "no_travel_folder";
  return "no_trips";
}

/** A trip's name as a file-safe short name: "Bali & Lombok 2026" → "bali-lombok-2026". */
export function slugFromName(name: string): string {
  return name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60);
}
