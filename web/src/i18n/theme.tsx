import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { StorageKeys, isOneOf, useStoredValue } from "../lib/storage";

export const THEME_PREFERENCES = ["system", "light", "dark"] as const;
export type ThemePreference = (typeof THEME_PREFERENCES)[number];
export type Theme = "light" | "dark";
const isThemePreference = isOneOf(THEME_PREFERENCES);

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function systemTheme(): Theme {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return "light";
  return window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
}

export function resolveTheme(preference: ThemePreference, system: Theme): Theme {
  return preference === "system" ? system : preference;
}

/** The toggle of the top bar cycles light, dark, system. */
export function nextThemePreference(preference: ThemePreference): ThemePreference {
  return preference === "light" ? "dark" : preference === "dark" ? "system" : "light";
}

interface ThemeState {
  preference: ThemePreference;
  setPreference: (preference: ThemePreference) => boolean;
  theme: Theme;
}

const ThemeContext = createContext<ThemeState | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [preference, setPreference] = useStoredValue<ThemePreference>(
    StorageKeys.themePreference,
    "system",
    isThemePreference,
  );
  const [system, setSystem] = useState<Theme>(systemTheme);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const read = () => setSystem(query.matches ? "dark" : "light");
    read();
    query.addEventListener?.("change", read);
    return () => query.removeEventListener?.("change", read);
  }, []);
  const theme = resolveTheme(preference, system);
  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);
  const value = useMemo(() => ({ preference, setPreference, theme }), [preference, setPreference, theme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  const state = useContext(ThemeContext);
  if (!state) throw new Error("useTheme() called outside <ThemeProvider>");
  return state;
}
