import { defineTexts, useTexts } from "../../i18n/locale";
import { labelOf } from "./humanise";

// What a person-routing rule matches on, by its catalogue label; the back end keeps the kind.
const en: Record<string, string> = {
  domain: "Sender's domain",
  thread_participant: "Thread participant",
  folder: "Folder",
  label: "Label",
  attendee: "Meeting attendee",
};
const es: Record<string, string> = {
  domain: "Dominio del remitente",
  thread_participant: "Participante del hilo",
  folder: "Carpeta",
  label: "Etiqueta",
  attendee: "Asistente a la reunión",
};

export const predicateKindTexts = defineTexts({ kind: (kind: string) => labelOf(en, kind) }, { kind: (kind: string) => labelOf(es, kind) });

export function usePredicateKind(): (kind: string) => string {
  return useTexts(predicateKindTexts).kind;
}
