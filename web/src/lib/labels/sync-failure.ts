import { useCallback } from "react";
import { useLocale, type Language } from "../../i18n/locale";
import { spanishOfBackendSentence } from "../backend-sentence";
import { describeFailure, isRawFailure } from "../failure";

// Why a sync run did not finish, as the words after "The sync did not finish: …". The runtime sends
// a closed reason code, the run's end state, or now and then a sentence of its own; a page shows
// the words for the code or state, the sentence in the member's language, and otherwise a neutral
// phrase — never the code itself.

const REASONS: Record<Language, Record<string, string>> = {
  en: {
    auth_expired: "the connection expired; connect it again",
    credential_required: "the source needs to be signed in again",
    rate_limited: "the provider is limiting requests; try again in a few minutes",
    provider_unreachable: "the provider could not be reached; try again in a moment",
    quota_exceeded: "the provider's quota for this account is used up; try again later",
    config_invalid: "the source is not set up correctly; ask your admin to check its settings",
  },
  es: {
    auth_expired: "la conexión caducó; vuelve a conectarla",
    credential_required: "hay que volver a iniciar sesión en la fuente",
    rate_limited: "el proveedor está limitando las solicitudes; inténtalo en unos minutos",
    provider_unreachable: "no se pudo contactar con el proveedor; inténtalo en un momento",
    quota_exceeded: "se agotó la cuota del proveedor para esta cuenta; inténtalo más tarde",
    config_invalid: "la fuente no está bien configurada; pide a tu administrador que revise sus ajustes",
  },
};

const RUN_ENDS: Record<Language, Record<string, string>> = {
  en: {
    failed: "the run failed",
    superseded: "a newer run took its place",
    canceled: "the run was canceled",
    queued: "the run has not started yet",
    running: "the run is still going",
  },
  es: {
    failed: "la ejecución falló",
    superseded: "otra ejecución más reciente ocupó su lugar",
    canceled: "se canceló la ejecución",
    queued: "la ejecución aún no ha empezado",
    running: "la ejecución sigue en marcha",
  },
};

const UNSAID: Record<Language, string> = {
  en: "the source did not say why",
  es: "la fuente no dijo por qué",
};

/** The words for one sync failure value, or `otherwise` when the value says nothing a person can read. */
export function syncFailureWords<T = string>(value: string | null | undefined, language: Language, otherwise?: T): string | T {
  const text = (value ?? "").trim();
  const unsaid = otherwise === undefined ? UNSAID[language] : otherwise;
  if (Object.hasOwn(REASONS[language], text)) return REASONS[language][text];
  if (Object.hasOwn(RUN_ENDS[language], text)) return RUN_ENDS[language][text];
  // "unknown" is the runtime's word for a reason it does not have; a code the table lacks says no more.
  if (text === "" || /^[a-z][a-z0-9_]*$/.test(text)) return unsaid;
  if (isRawFailure(text)) return describeFailure(text, language).sentence;
  // Any other text is the runtime's own wording for a person, in English.
  return language === "en" ? text : (spanishOfBackendSentence(text) ?? unsaid);
}

/** `syncFailureWords` in the member's current language. */
export function useSyncFailureWords(): (value: string | null | undefined) => string {
  const { language } = useLocale();
  return useCallback((value: string | null | undefined) => syncFailureWords(value, language), [language]);
}
