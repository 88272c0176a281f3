import { describe, expect, it } from "vitest";
import { teamTexts } from "./team-texts";

// A seat's role and state as the member reads them; a value the back end adds later, or one that
// happens to be an object's own key, reads as a neutral word and never as the key.
describe("seat roles and states by name", () => {
  it.each([
    ["roleName", "admin", "Admin", "Administrador"],
    ["roleName", "viewer", "Viewer", "Lector"],
    ["roleName", "billing_owner", "Other role", "Otro rol"],
    ["roleName", "constructor", "Other role", "Otro rol"],
    ["status", "active", "Active", "Activo"],
    ["status", "removed", "Removed", "Retirado"],
    ["status", "suspended_v2", "Status unknown", "Estado desconocido"],
  ] as const)("%s(%s)", (word, value, en, es) => {
    expect(teamTexts.en[word](value)).toBe(en);
    expect(teamTexts.es[word](value)).toBe(es);
  });
});
