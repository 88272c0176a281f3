import { useCallback } from "react";
import { useLocale, type Language } from "../i18n/locale";
import { formatNumber, localeTag } from "./format";

const PLAIN_DECIMAL = /^-?\d+(?:\.(\d+))?$/;

/**
 * A plain decimal from the back end ("50000", "1250000.50") grouped and pointed as the member's
 * language writes numbers, keeping the digits after the point it came with. Text that is not a
 * plain decimal (already formatted, or a word) is shown as it came.
 */
export function formatDecimal(value: string, language: Language, tag = localeTag(language)): string {
  const text = value.trim();
  const match = PLAIN_DECIMAL.exec(text);
  if (!match) return value;
  const digits = match[1]?.length ?? 0;
  return formatNumber(Number(text), language, { minimumFractionDigits: digits, maximumFractionDigits: digits }, tag);
}

// A figure as the runtime writes it for a card: an English number, grouped or not ("42,300",
// "-1250000.5"), or a signed percent ("+3.1%"). Grouping must fall every three digits, so text
// like "1,23" or "12,5" (already another language's) is not taken for a number.
const ENGLISH_FIGURE = /^([+-])?(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d+))?(%)?$/;

/**
 * A figure from the runtime written as the member's language writes numbers, keeping the sign it
 * was sent with and the digits after its point; anything else (a word, a range, a currency
 * sign) is shown as it came.
 */
export function formatFigure(value: string, language: Language, tag = localeTag(language)): string {
  const match = ENGLISH_FIGURE.exec(value.trim());
  if (!match) return value;
  const [, sign, whole, fraction = "", percent] = match;
  const digits = fraction.length;
  const number = Number(`${sign === "-" ? "-" : ""}${whole.replaceAll(",", "")}${digits ? `.${fraction}` : ""}`);
  return formatNumber(percent ? number / 100 : number, language, {
    style: percent ? "percent" : "decimal",
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    signDisplay: sign === "+" ? "always" : "auto",
  }, tag);
}

/** `formatFigure` in the member's current language. */
export function useFormatFigure(): (value: string) => string {
  const { language } = useLocale();
  return useCallback((value: string) => formatFigure(value, language), [language]);
}

/** `formatDecimal` in the member's current language. */
export function useFormatDecimal(): (value: string) => string {
  const { language } = useLocale();
  return useCallback((value: string) => formatDecimal(value, language), [language]);
}
