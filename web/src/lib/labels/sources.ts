import { defineTexts, useTexts } from "../../i18n/locale";
import { labelOf } from "./humanise";

// Connectors, sources and the runtime's guards by name; the back end sends their ids ("zoom",
// "language_detection"). Brand names read the same in both languages.
const BRANDS: Record<string, string> = {
  zoom: "Zoom",
  github: "GitHub",
  gmail: "Gmail",
  google: "Google",
  drive: "Google Drive",
  onedrive: "OneDrive",
  notion: "Notion",
  slack: "Slack",
  hubspot: "HubSpot",
  granola: "Granola",
  linear: "Linear",
  whatsapp: "WhatsApp",
  imessage: "iMessage",
  stripe: "Stripe",
  youtube: "YouTube",
};

const en: Record<string, string> = {
  ...BRANDS,
  email: "Email",
  calendar: "Calendar",
  calls: "Calls",
  connect: "Connect",
  manual: "Added by hand",
  local: "This computer",
  vault: "Vault",
  observation_api: "Observations",
  language_detection: "Language detection",
  pii: "Personal data masking",
  pii_redaction: "Personal data masking",
  audit_log_injector: "Activity log",
};

const es: Record<string, string> = {
  ...BRANDS,
  email: "Correo",
  calendar: "Calendario",
  calls: "Llamadas",
  connect: "Conectar",
  manual: "Añadido a mano",
  local: "Este equipo",
  vault: "Bóveda",
  observation_api: "Observaciones",
  language_detection: "Detección de idioma",
  pii: "Enmascarado de datos personales",
  pii_redaction: "Enmascarado de datos personales",
  audit_log_injector: "Registro de actividad",
};

export const sourceLabelTexts = defineTexts(
  { source: (id: string) => labelOf(en, id) },
  { source: (id: string) => labelOf(es, id) },
);

export function useSourceLabel(): (id: string) => string {
  return useTexts(sourceLabelTexts).source;
}

/**
 * A context the runtime writes as a word ("Calls", "Linear") in the member's language when it
 * names a source this table knows; any other text is the runtime's own and shows as it came.
 */
export function useContextLabel(): (context: string) => string {
  const source = useSourceLabel();
  return (context: string) => {
    const id = context.trim().toLowerCase();
    return Object.hasOwn(en, id) ? source(id) : context;
  };
}

