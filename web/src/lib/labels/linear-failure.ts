import { defineTexts, useTexts } from "../../i18n/locale";

// Why a Linear refresh failed, as the words that finish "the last refresh failed: …". Connect and
// the roadmap read the same codes; a code this table does not know reads as an unknown failure.
export const LINEAR_FAILURE_EN: Record<string, string> = {
  auth_expired: "the key expired or was revoked",
  rate_limited: "Linear is limiting requests",
  provider_unreachable: "Linear could not be reached",
  quota_exceeded: "the quota is used up",
  config_invalid: "the settings are not valid",
  unknown: "an unknown failure",
};
export const LINEAR_FAILURE_ES: Record<string, string> = {
  auth_expired: "la clave caducó o se revocó",
  rate_limited: "Linear está limitando las solicitudes",
  provider_unreachable: "no se pudo contactar con Linear",
  quota_exceeded: "se agotó la cuota",
  config_invalid: "los ajustes no son válidos",
  unknown: "un fallo desconocido",
};

const reasonOf = (table: Record<string, string>, code: string) => (Object.hasOwn(table, code) ? table[code] : table.unknown);

export const linearFailureTexts = defineTexts(
  { reason: (code: string) => reasonOf(LINEAR_FAILURE_EN, code) },
  { reason: (code: string) => reasonOf(LINEAR_FAILURE_ES, code) },
);

/** A Linear failure code as words. */
export function useLinearFailure(): (code: string) => string {
  return useTexts(linearFailureTexts).reason;
}
