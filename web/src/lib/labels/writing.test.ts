import { describe, expect, it } from "vitest";
import { voiceViolationTexts } from "./writing";

// The checker's finding → the sentence a member reads, in each language; never its kind key.
describe("voice rule findings in words", () => {
  it.each([
    ["em_dash", "the voice uses no em dashes", 2, "It uses em dashes (2 times).", "Usa rayas (2 veces)."],
    ["exclamation", "the voice uses no exclamation marks", 1, "It uses exclamation marks.", "Usa signos de exclamación."],
    ["banned_phrase", "synergy", 3, "It uses a phrase you never use: “synergy” (3 times).", "Usa una frase que nunca usas: «synergy» (3 veces)."],
    ["banned_register", "corporate", 1, "It slips into a register you avoid: “corporate”.", "Cae en un registro que evitas: «corporate»."],
    ["sentence_length_v2", "long_sentences", 4, "It breaks another of your voice rules (4 times).", "Incumple otra de tus reglas de voz (4 veces)."],
  ])("%s", (kind, detail, count, en, es) => {
    expect(voiceViolationTexts.en.violation(kind, detail, count)).toBe(en);
    expect(voiceViolationTexts.es.violation(kind, detail, count)).toBe(es);
  });
});
