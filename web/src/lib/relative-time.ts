import { useCallback } from "react";
import { useLocale, type Language } from "../i18n/locale";
import { formatDateTime, localeTag } from "./format";

// How long ago something happened, in the member's language ("5 minutes ago", "hace 5 minutos");
// past a week the date itself reads better than a count of days.

const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", 7],
];

export function formatRelativeTime(value: string | Date, language: Language, now: Date = new Date(), tag = localeTag(language)): string {
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return formatDateTime(value, language, tag);
  let amount = (date.getTime() - now.getTime()) / 1000;
  let format: Intl.RelativeTimeFormat;
  try {
    format = new Intl.RelativeTimeFormat(tag, { numeric: "auto" });
  } catch {
    format = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  }
  for (const [unit, size] of UNITS) {
    if (Math.abs(amount) < size) return format.format(Math.round(amount), unit);
    amount /= size;
  }
  return formatDateTime(date, language, tag);
}

/** `formatRelativeTime` in the member's current language. */
export function useFormatRelativeTime(): (value: string | Date, now?: Date) => string {
  const { language } = useLocale();
  return useCallback((value: string | Date, now?: Date) => formatRelativeTime(value, language, now), [language]);
}
