import { useCallback } from "react";
import { useLocale, type Language } from "../i18n/locale";

// Dates and times as the member reads them: in their language, with their region's conventions
// when the system's language list names one for that language ("es-CO" for Spanish).

export function localeTag(language: Language, systemLanguages: readonly string[] = systemLanguageList()): string {
  return systemLanguages.find((tag) => tag.toLowerCase().split("-")[0] === language) ?? language;
}

function systemLanguageList(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  return navigator.languages?.length ? navigator.languages : navigator.language ? [navigator.language] : [];
}

// A day, optionally with a time and a zone, as the back end writes them ("2026-12-19",
// "2026-12-19T10:00:00.123456789Z", "2026-12-19 10:00+01:00"). `Date` also reads loose text
// ("Paris 2" is a day in 2001), so any other text is not taken for a time.
const ISO_LIKE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?$/i;

/** True when the text's day exists on the calendar (no 31 February rolling into March). */
function realDay(text: string): boolean {
  const m = ISO_LIKE.exec(text);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const probe = new Date(Date.UTC(year, month - 1, day));
  return probe.getUTCMonth() === month - 1 && probe.getUTCDate() === day;
}

/** A back-end time (RFC 3339 text or epoch milliseconds) as a Date; the back end writes nanoseconds, not every engine parses past milliseconds. */
function parseTime(value: string | number | Date): Date {
  if (value instanceof Date) return value;
  if (typeof value === "number") return new Date(value);
  const text = value.trim();
  return realDay(text) ? new Date(text.replace(/(\.\d{3})\d+/, "$1")) : new Date(NaN);
}

/** A back-end time (RFC 3339 text or epoch milliseconds) as a date and time; unreadable text is shown as it came. */
export function formatDateTime(value: string | number | Date, language: Language, tag = localeTag(language)): string {
  const date = parseTime(value);
  if (Number.isNaN(date.getTime())) return String(value);
  try {
    return new Intl.DateTimeFormat(tag, { dateStyle: "medium", timeStyle: "short" }).format(date);
  } catch {
    return new Intl.DateTimeFormat(language, { dateStyle: "medium", timeStyle: "short" }).format(date);
  }
}

/** `formatDateTime` in the member's current language. */
export function useFormatDateTime(): (value: string | number | Date) => string {
  const { language } = useLocale();
  return useCallback((value: string | number | Date) => formatDateTime(value, language), [language]);
}

/**
 * A moment as the member reads it: relative while recent ("2 minutes ago", "hace 2 minutos"),
 * the date and time once it is a day or more away.
 */
export function formatWhen(value: string | number | Date, language: Language, now: number = Date.now(), tag = localeTag(language)): string {
  const date = parseTime(value);
  if (Number.isNaN(date.getTime())) return String(value);
  const seconds = Math.round((date.getTime() - now) / 1000);
  const away = Math.abs(seconds);
  if (away >= 86_400) return formatDateTime(date, language, tag);
  let relative: Intl.RelativeTimeFormat;
  try {
    relative = new Intl.RelativeTimeFormat(tag, { numeric: "auto" });
  } catch {
    relative = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  }
  if (away < 45) return relative.format(0, "second");
  if (away < 3600) return relative.format(Math.round(seconds / 60), "minute");
  return relative.format(Math.round(seconds / 3600), "hour");
}

/** `formatWhen` in the member's current language. */
export function useFormatWhen(): (value: string | number | Date) => string {
  const { language } = useLocale();
  return useCallback((value: string | number | Date) => formatWhen(value, language), [language]);
}

/**
 * A day as the member reads it: "today", "tomorrow" or "yesterday" near now, else the date. A bare
 * "YYYY-MM-DD" is that day where the member is, not midnight in London.
 */
export function formatDay(value: string, language: Language, now: Date = new Date(), tag = localeTag(language)): string {
  const bare = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
  const date = bare && realDay(value.trim()) ? new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3])) : parseTime(value);
  if (Number.isNaN(date.getTime())) return value;
  const dayOf = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000;
  const days = dayOf(date) - dayOf(now);
  const safe = <T,>(make: (t: string) => T): T => {
    try {
      return make(tag);
    } catch {
      return make(language);
    }
  };
  if (Math.abs(days) <= 1) return safe((t) => new Intl.RelativeTimeFormat(t, { numeric: "auto" })).format(days, "day");
  return safe((t) => new Intl.DateTimeFormat(t, { dateStyle: "medium" })).format(date);
}

/** `formatDay` in the member's current language. */
export function useFormatDay(): (value: string) => string {
  const { language } = useLocale();
  return useCallback((value: string) => formatDay(value, language), [language]);
}

/**
 * Two moments as one span in the member's language ("Dec 11 – 18, 2026"). Bare days, and times at
 * midnight UTC (how the back end writes a day's boundary), read as days; other times with the hour.
 * Unreadable text is shown as it came, joined by a dash.
 */
export function formatRange(start: string, end: string, language: Language, tag = localeTag(language)): string {
  const bare = (value: string) => /^\d{4}-\d{2}-\d{2}$/.test(value);
  const midnightUtc = (value: string) => /T00:00(:00(\.0+)?)?(Z|\+00:00)$/.test(value);
  const days = [start, end].every((v) => bare(v) || midnightUtc(v));
  const read = (value: string) => {
    const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
    return day && realDay(value) ? new Date(Date.UTC(Number(day[1]), Number(day[2]) - 1, Number(day[3]))) : parseTime(value);
  };
  const from = read(start);
  const to = read(end);
  if (Number.isNaN(from.getTime()) || Number.isNaN(to.getTime())) return `${start} – ${end}`;
  const options: Intl.DateTimeFormatOptions = days ? { dateStyle: "medium", timeZone: "UTC" } : { dateStyle: "medium", timeStyle: "short" };
  let format: Intl.DateTimeFormat;
  try {
    format = new Intl.DateTimeFormat(tag, options);
  } catch {
    format = new Intl.DateTimeFormat(language, options);
  }
  return from.getTime() <= to.getTime() ? format.formatRange(from, to) : `${format.format(from)} – ${format.format(to)}`;
}

/** `formatRange` in the member's current language. */
export function useFormatRange(): (start: string, end: string) => string {
  const { language } = useLocale();
  return useCallback((start: string, end: string) => formatRange(start, end, language), [language]);
}

/** A number in the member's language ("42,300.5", "42.300,5"; a percent as "3.1%", "3,1 %"). */
export function formatNumber(value: number, language: Language, options: Intl.NumberFormatOptions = { maximumFractionDigits: 2 }, tag = localeTag(language)): string {
  try {
    return new Intl.NumberFormat(tag, options).format(value);
  } catch {
    return new Intl.NumberFormat(language, options).format(value);
  }
}

/** `formatNumber` in the member's current language. */
export function useFormatNumber(): (value: number, options?: Intl.NumberFormatOptions) => string {
  const { language } = useLocale();
  return useCallback((value: number, options?: Intl.NumberFormatOptions) => formatNumber(value, language, options), [language]);
}
