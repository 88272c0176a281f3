import { defineTexts, useTexts } from "../../i18n/locale";

/** The kinds of entity the runtime keeps; it accepts no other word. */
export const ENTITY_KINDS = ["person", "org", "decision", "event"] as const;
export type EntityKind = (typeof ENTITY_KINDS)[number];

/** Other words sources use for a kept kind: a company is an organisation. */
const SAME_KIND: Record<string, EntityKind> = {
  company: "org",
  companies: "org",
  organisation: "org",
  organization: "org",
  people: "person",
  meeting: "event",
};

/** A kind as the runtime sent it, or "other" for a word it does not keep; no kind stays none. */
export function entityKindOf(type: string | null): EntityKind | "other" | null {
  if (type === null) return null;
  const key = type.trim().toLowerCase();
  if (key === "") return null;
  if ((ENTITY_KINDS as readonly string[]).includes(key)) return key as EntityKind;
  return SAME_KIND[key] ?? "other";
}

const en: Record<EntityKind | "other", string> = { person: "Person", org: "Organisation", decision: "Decision", event: "Event", other: "Other" };
const es: Record<EntityKind | "other", string> = { person: "Persona", org: "Organización", decision: "Decisión", event: "Evento", other: "Otro" };

// A kind the runtime sends that this table does not know reads as a neutral word, never the key.
export const entityKindTexts = defineTexts(
  { kind: (type: string) => en[entityKindOf(type) ?? "other"] },
  { kind: (type: string) => es[entityKindOf(type) ?? "other"] },
);

/** An entity's kind as the member reads it. */
export function useEntityKind(): (type: string) => string {
  return useTexts(entityKindTexts).kind;
}
