import { defineTexts } from "../../i18n/locale";

export const healthTexts = defineTexts(
  {
    title: "Coaching over your health readings",
    focus: "What should the coaching look at? (optional)",
    coach: "Coach me",
    coaching: "Coaching on your own subscription, over your sealed readings. This can take a minute.",
    failed: (message: string) => `No coaching this time: ${message}`,
    coachingLabel: "Coaching",
    grounded: (count: number, metrics: string) =>
      count === 1 ? `Based on 1 reading${metrics ? ` (${metrics})` : ""}.` : `Based on ${count} readings${metrics ? ` (${metrics})` : ""}.`,
    flagged: (flags: string) =>
      `The safety check flagged this coaching${flags ? ` (${flags})` : ""}. Read it as general wellness ideas only, and ask a clinician about anything that worries you.`,
    noReadings: "There is nothing to coach on yet: your private workspace holds no health readings.",
    declined: "No coaching was written this time. Try again later; if it keeps happening, check that your readings are still being taken in.",
  },
  {
    title: "Consejos sobre tus mediciones de salud",
    focus: "¿En qué deben centrarse los consejos? (opcional)",
    coach: "Aconséjame",
    coaching: "Preparando consejos con tu propia suscripción, sobre tus mediciones selladas. Puede tardar un minuto.",
    failed: (message: string) => `Esta vez no hay consejos: ${message}`,
    coachingLabel: "Consejos",
    grounded: (count: number, metrics: string) =>
      count === 1 ? `Basado en 1 medición${metrics ? ` (${metrics})` : ""}.` : `Basado en ${count} mediciones${metrics ? ` (${metrics})` : ""}.`,
    flagged: (flags: string) =>
      `La revisión de seguridad marcó estos consejos${flags ? ` (${flags})` : ""}. Tómalos solo como ideas generales de bienestar y consulta a un profesional sanitario si algo te preocupa.`,
    noReadings: "Aún no hay nada sobre lo que aconsejar: tu espacio privado no tiene mediciones de salud.",
    declined: "Esta vez no se escribieron consejos. Vuelve a intentarlo más tarde; si sigue pasando, comprueba que tus mediciones se siguen incorporando.",
  },
);

// What the runtime's safety check flagged, by its words; a flag without words here is left out.
export const safetyFlagTexts = defineTexts(
  { diagnosis: "it reads like a diagnosis", medication: "it talks about medication" },
  { diagnosis: "parece un diagnóstico", medication: "habla de medicación" },
);
