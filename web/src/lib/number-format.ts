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

/** `formatDecimal` in the member's current language. */
export function useFormatDecimal(): (value: string) => string {
  const { language } = useLocale();
  return useCallback((value: string) => formatDecimal(value, language), [language]);
}
