import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { StorageKeys, isOneOf, readStored, useStoredValue } from "../lib/storage";
import { loadBackendSentences } from "../lib/backend-sentence";

export type Language = "en" | "es";
export const LOCALE_PREFERENCES = ["system", "en", "es"] as const;
export type LocalePreference = (typeof LOCALE_PREFERENCES)[number];
const isLocalePreference = isOneOf(LOCALE_PREFERENCES);

/** The stored choice wins; "system" follows the webview's language (Spanish for any "es…"). */
export function resolveLanguage(preference: LocalePreference, systemLanguage: string | undefined): Language {
  if (preference === "en" || preference === "es") return preference;
  return (systemLanguage ?? "").toLowerCase().startsWith("es") ? "es" : "en";
}

function systemLanguage(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

/** The language right now, for code that runs outside React (dialogs, thrown texts). */
export function currentLanguage(): Language {
  return resolveLanguage(readStored(StorageKeys.localePreference, "system", isLocalePreference), systemLanguage());
}

interface LocaleState {
  preference: LocalePreference;
  setPreference: (preference: LocalePreference) => boolean;
  language: Language;
}

const LocaleContext = createContext<LocaleState | null>(null);

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [preference, setPreference] = useStoredValue<LocalePreference>(
    StorageKeys.localePreference,
    "system",
    isLocalePreference,
  );
  const [system, setSystem] = useState<string | undefined>(systemLanguage);
  useEffect(() => {
    // The webview may report its language late; read it again once mounted and on changes.
    const read = () => setSystem(systemLanguage());
    read();
    window.addEventListener("languagechange", read);
    return () => window.removeEventListener("languagechange", read);
  }, []);
  const value = useMemo(
    () => ({ preference, setPreference, language: resolveLanguage(preference, system) }),
    [preference, setPreference, system],
  );
  useEffect(() => {
    if (value.language === "es") void loadBackendSentences();
  }, [value.language]);
  // The document speaks the member's language at once: month and number fields, a screen reader's
  // voice and (through the window, which follows this attribute) spell checking read it.
  useLayoutEffect(() => {
    document.documentElement.lang = value.language;
  }, [value.language]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

export function useLocale(): LocaleState {
  const state = useContext(LocaleContext);
  if (!state) throw new Error("useLocale() called outside <LocaleProvider>");
  return state;
}

// A text table holds every text in both languages. The Spanish side must have exactly the keys
// (and the parameters) of the English side, which the type below enforces at build time.
type TextValue = string | ((...args: never[]) => string);
export type TextTable<T extends Record<string, TextValue>> = {
  [K in keyof T]: T[K] extends (...args: infer A) => string ? (...args: A) => string : string;
};

export function defineTexts<T extends Record<string, TextValue>>(en: T, es: TextTable<T>) {
  return { en: en as unknown as TextTable<T>, es };
}

export function useTexts<T>(table: { en: T; es: T }): T {
  return table[useLocale().language];
}
