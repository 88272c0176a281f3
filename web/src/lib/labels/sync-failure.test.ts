import { describe, expect, it } from "vitest";
import type { ConnectorSyncState } from "../../onboarding/connectors";
import { syncFailureSentence, syncFailureTexts } from "../../onboarding/connect-card";
import { syncFailureWords } from "./sync-failure";

describe("why a sync did not finish, in words", () => {
  it.each([
    // The runtime's closed reasons and a run's end states, by name in each language.
    ["credential_required", "the source needs to be signed in again", "hay que volver a iniciar sesión en la fuente"],
    ["quota_exceeded", "the provider's quota for this account is used up; try again later", "se agotó la cuota del proveedor para esta cuenta; inténtalo más tarde"],
    ["superseded", "a newer run took its place", "otra ejecución más reciente ocupó su lugar"],
    ["canceled", "the run was canceled", "se canceló la ejecución"],
    // A code the table lacks, "unknown" and nothing at all read as a neutral phrase, never the key.
    ["schema_drift_v2", "the source did not say why", "la fuente no dijo por qué"],
    ["unknown", "the source did not say why", "la fuente no dijo por qué"],
    [null, "the source did not say why", "la fuente no dijo por qué"],
    // The runtime's own sentence: as it is in English, through the table in Spanish, else neutral.
    ["no Linear key is stored", "no Linear key is stored", "No hay ninguna clave de Linear guardada."],
    ["The GitHub token no longer reaches acme/ops.", "The GitHub token no longer reaches acme/ops.", "El token de GitHub ya no llega a acme/ops."],
    ["Token expired.", "Token expired.", "la fuente no dijo por qué"],
    // A back-end failure reads as its sentence, never with its prefix.
    ["runtime error: runtime unreachable", "Velmoria could not reach your workspace's service. Check your connection, then try again.", "Velmoria no pudo contactar con el servicio de tu espacio de trabajo. Comprueba tu conexión y vuelve a intentarlo."],
  ])("%s", (value, en, es) => {
    expect(syncFailureWords(value, "en")).toBe(en);
    expect(syncFailureWords(value, "es")).toBe(es);
  });

  it("lets the caller say what stands for a value with nothing to read", () => {
    expect(syncFailureWords("rate_limits_v3", "es", null)).toBeNull();
    expect(syncFailureWords("canceled", "es", null)).toBe("se canceló la ejecución");
  });
});

describe("the first sync's failure on a connect card", () => {
  const state = (failure_reason: string | null, last_error: string | null) =>
    ({ tenant_id: "ws1", source: "gmail", status: "failed", items_fetched: 0, chunks_upserted: 0, failure_reason, last_error, retryable: null }) as unknown as ConnectorSyncState;

  it.each([
    ["en", state("auth_expired", "401"), "The connection expired. Connect it again."],
    ["es", state("credential_required", null), "La primera sincronización no terminó. Hay que volver a iniciar sesión en la fuente."],
    ["en", state(null, "Gmail stopped answering mid-run."), "The first sync did not finish. Gmail stopped answering mid-run."],
    // The runtime's English never reaches a Spanish page: the general sentence stands alone.
    ["es", state(null, "Gmail stopped answering mid-run."), "La primera sincronización no terminó."],
    ["es", state("schema_drift_v2", "schema_drift_v2"), "La primera sincronización no terminó."],
  ] as const)("in %s", (language, failed, sentence) => {
    expect(syncFailureSentence(failed, syncFailureTexts[language], language)).toBe(sentence);
  });
});
