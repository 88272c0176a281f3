import { defineTexts } from "../../i18n/locale";

// Why no draft was written, as the runtime names it; a reason not listed here reads as a neutral way forward.
const EMPTY_WHY_EN: Record<string, string> = {
  no_samples: "Add some of your own writing to the corpus, then try again.",
  needs_edge_scan: "Your samples are still waiting for their safety scan. Try again in a moment.",
};
const EMPTY_WHY_ES: Record<string, string> = {
  no_samples: "Añade algunos textos tuyos al corpus y vuelve a intentarlo.",
  needs_edge_scan: "Tus textos aún esperan su revisión de seguridad. Vuelve a intentarlo en un momento.",
};

export const writingTexts = defineTexts(
  {
    title: "Draft in your voice",
    brief: "What should the draft say?",
    series: "Series (optional)",
    language: "Language (optional)",
    write: "Write a draft",
    writing: "Drafting on your own subscription. This can take a few minutes.",
    failed: (message: string) => `No draft was written: ${message}`,
    empty: "Nothing was drafted, because your writing corpus has nothing to draft from yet.",
    emptyWhy: (reason: string) => EMPTY_WHY_EN[reason] ?? "Try again in a moment.",
    draft: "Draft",
    fellBack: "This draft was not rewritten in your voice, because the rewriting step was unavailable.",
    violated: "This draft breaks some of your voice rules:",
    otherDegraded: "This draft is of reduced quality.",
    grounding: (count: number) => (count === 1 ? "Grounded in 1 of your samples" : `Grounded in ${count} of your samples`),
    voiceMarkers: "Voice markers",
    rules: "Voice rules",
    noEmDash: "No em dashes",
    noExclamation: "No exclamation marks",
    bannedPhrases: (list: string) => `Phrases never used: ${list}`,
    bannedRegisters: (list: string) => `Registers avoided: ${list}`,
    voiceName: (name: string) => `Voice: ${name}`,
    inSeries: (series: string) => `Series: ${series}`,
  },
  {
    title: "Borrador con tu voz",
    brief: "¿Qué debe decir el texto?",
    series: "Serie (opcional)",
    language: "Idioma (opcional)",
    write: "Escribir un borrador",
    writing: "Redactando con tu propia suscripción. Puede tardar unos minutos.",
    failed: (message: string) => `No se escribió ningún borrador: ${message}`,
    empty: "No se redactó nada, porque tu corpus de escritura aún no tiene de qué partir.",
    emptyWhy: (reason: string) => EMPTY_WHY_ES[reason] ?? "Vuelve a intentarlo en un momento.",
    draft: "Borrador",
    fellBack: "Este borrador no se reescribió con tu voz, porque el paso de reescritura no estaba disponible.",
    violated: "Este borrador incumple algunas de tus reglas de voz:",
    otherDegraded: "Este borrador tiene menos calidad.",
    grounding: (count: number) => (count === 1 ? "Basado en 1 de tus textos" : `Basado en ${count} de tus textos`),
    voiceMarkers: "Rasgos de tu voz",
    rules: "Reglas de voz",
    noEmDash: "Sin rayas",
    noExclamation: "Sin signos de exclamación",
    bannedPhrases: (list: string) => `Frases que nunca se usan: ${list}`,
    bannedRegisters: (list: string) => `Registros que se evitan: ${list}`,
    voiceName: (name: string) => `Voz: ${name}`,
    inSeries: (series: string) => `Serie: ${series}`,
  },
);
