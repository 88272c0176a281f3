import { describe, expect, it } from "vitest";
import { linearFailureTexts } from "./linear-failure";
import { marketingRoleTexts } from "./marketing-roles";
import { sampleKindTexts } from "./sample-kinds";

// Values the runtime sends as keys → the words a member reads in each language. A value without a
// label reads as a neutral word: never the key, never English on a Spanish page.
describe("runtime values in words", () => {
  it.each([
    ["role key", "head_of_growth", "Head of growth", "Responsable de crecimiento", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["role title", "Content writer", "Content writer", "Redactor de contenidos", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["role slug", "seo-specialist", "SEO specialist", "Especialista en SEO", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["unknown role", "growth_ops_v2", "Team role", "Puesto del equipo", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["a title the team typed", "Founder & CEO", "Founder & CEO", "Founder & CEO", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["blank role", "", "Team role", "Puesto del equipo", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["inherited name", "constructor", "Team role", "Puesto del equipo", (l: "en" | "es", v: string) => marketingRoleTexts[l].role(v)],
    ["sample kind", "essay", "Essay", "Ensayo", (l: "en" | "es", v: string) => sampleKindTexts[l].kind(v)],
    ["sample kind", "blog-post", "Blog post", "Entrada de blog", (l: "en" | "es", v: string) => sampleKindTexts[l].kind(v)],
    ["unknown sample kind", "voice_memo_v3", "Writing sample", "Muestra de escritura", (l: "en" | "es", v: string) => sampleKindTexts[l].kind(v)],
    ["linear failure", "rate_limited", "Linear is limiting requests", "Linear está limitando las solicitudes", (l: "en" | "es", v: string) => linearFailureTexts[l].reason(v)],
    ["linear failure", "auth_expired", "the key expired or was revoked", "la clave caducó o se revocó", (l: "en" | "es", v: string) => linearFailureTexts[l].reason(v)],
    ["unknown linear failure", "gateway_timeout", "an unknown failure", "un fallo desconocido", (l: "en" | "es", v: string) => linearFailureTexts[l].reason(v)],
  ])("%s %j", (_what, value, en, es, label) => {
    expect(label("en", value)).toBe(en);
    expect(label("es", value)).toBe(es);
  });
});
