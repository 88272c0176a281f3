import { defineTexts } from "../../i18n/locale";

// The voice checker's findings by kind. Its detail is its own English words for the dash and
// exclamation rules, so those are worded here; for a phrase or register the detail is the
// member's own rule text and is quoted. A kind this table does not know gets a neutral sentence.
const times = {
  en: (count: number) => (count > 1 ? ` (${count} times)` : ""),
  es: (count: number) => (count > 1 ? ` (${count} veces)` : ""),
};

export const voiceViolationTexts = defineTexts(
  {
    violation: (kind: string, detail: string, count: number): string => {
      const n = times.en(count);
      switch (kind) {
        case "em_dash":
          return `It uses em dashes${n}.`;
        case "exclamation":
          return `It uses exclamation marks${n}.`;
        case "banned_phrase":
          return `It uses a phrase you never use: “${detail}”${n}.`;
        case "banned_register":
          return `It slips into a register you avoid: “${detail}”${n}.`;
        default:
          return `It breaks another of your voice rules${n}.`;
      }
    },
  },
  {
    violation: (kind: string, detail: string, count: number): string => {
      const n = times.es(count);
      switch (kind) {
        case "em_dash":
          return `Usa rayas${n}.`;
        case "exclamation":
          return `Usa signos de exclamación${n}.`;
        case "banned_phrase":
          return `Usa una frase que nunca usas: «${detail}»${n}.`;
        case "banned_register":
          return `Cae en un registro que evitas: «${detail}»${n}.`;
        default:
          return `Incumple otra de tus reglas de voz${n}.`;
      }
    },
  },
);
