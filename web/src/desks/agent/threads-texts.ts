import { defineTexts } from "../../i18n/locale";

export const threadsTexts = defineTexts(
  {
    title: "Recent threads",
    empty: "No threads in this workspace yet. A run you start here shows up in this list.",
    locked: "This private workspace is locked, so its threads stay sealed. Unlock it to see them.",
    unavailable: (message: string) => `The thread list could not be read: ${message}`,
    notSaved: (message: string) => `This thread was not added to the list: ${message}`,
  },
  {
    title: "Hilos recientes",
    empty: "Todavía no hay hilos en este espacio. Una ejecución que empieces aquí aparece en esta lista.",
    locked: "Este espacio privado está bloqueado, así que sus hilos siguen sellados. Desbloquéalo para verlos.",
    unavailable: (message: string) => `No se pudo leer la lista de hilos: ${message}`,
    notSaved: (message: string) => `Este hilo no se añadió a la lista: ${message}`,
  },
);
