import { defineTexts } from "../../i18n/locale";

export const passTexts = defineTexts(
  {
    title: (kind: string) =>
      (({ rise: "Rise", coaching: "Coaching pass", insights: "Insights", plan: "Plan" }) as Record<string, string>)[kind] ?? kind,
    brief: "What to focus on (optional)",
    run: "Read my journal",
    running: "Reading your journal…",
    citations: "Drawn from",
    citation: (floor: string, ts?: string | null) => (ts ? `${floor} · ${ts}` : floor),
    voiceWarnings: "Flagged wording in this reading:",
    degraded: "This reading is partial: the generation did not finish in full.",
    noReadings: "No journal entries to read yet.",
    writeEntry: "Write in your journal",
    locked: "Your private workspace is locked, so it could not be read. Unlock it and try again.",
    unavailable: "The reading is unavailable right now.",
    refused: (detail: string) => `The reading was refused: ${detail}`,
    personalOnly: "Personal readings live in your private workspace.",
  },
  {
    title: (kind: string) =>
      (({ rise: "Rise", coaching: "Sesión de coaching", insights: "Revelaciones", plan: "Plan" }) as Record<string, string>)[kind] ?? kind,
    brief: "En qué centrarse (opcional)",
    run: "Leer mi diario",
    running: "Leyendo tu diario…",
    citations: "Basado en",
    citation: (floor: string, ts?: string | null) => (ts ? `${floor} · ${ts}` : floor),
    voiceWarnings: "Expresiones señaladas en esta lectura:",
    degraded: "Esta lectura es parcial: la generación no terminó del todo.",
    noReadings: "Aún no hay entradas del diario que leer.",
    writeEntry: "Escribir en tu diario",
    locked: "Tu espacio privado está bloqueado, así que no se pudo leer. Desbloquéalo e inténtalo de nuevo.",
    unavailable: "La lectura no está disponible ahora.",
    refused: (detail: string) => `Se rechazó la lectura: ${detail}`,
    personalOnly: "Las lecturas personales viven en tu espacio privado.",
  },
);
