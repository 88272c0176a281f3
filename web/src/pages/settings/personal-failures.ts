// What a personal-plane refusal means for the member on Settings. The back end answers text such as
// "tenant error: runtime returned 403: …" or a bare "personal_access:v1:sign_in"; the page shows a
// sentence for the kind, never that text.

export type RecoveryProblem = "wrongPassword" | "unsupported" | "signedOut" | "other";
export type DisableProblem = "noCachedPassword" | "wrongPassword" | "alreadyOff" | "signedOut" | "other";
export type PasskeyProblem = "unavailable" | "locked" | "cancelled" | "unsupported" | "other";

const WRONG_PASSWORD = /personal_access:v1:(sign_in|unlock)|personal_scope_credential_mismatch|personal_scope_requires_user_credential/;
const SIGNED_OUT = /has no token in keychain|keychain access failed|personal_access:v1:(access_ended|recover_key)/;

export function recoveryProblem(error: string): RecoveryProblem {
  if (WRONG_PASSWORD.test(error)) return "wrongPassword";
  if (error.includes("recovery_unsupported_for_non_crypto_tenant")) return "unsupported";
  if (SIGNED_OUT.test(error)) return "signedOut";
  return "other";
}

export function disableProblem(error: string): DisableProblem {
  if (error.includes("no cached personal credential")) return "noCachedPassword";
  if (WRONG_PASSWORD.test(error)) return "wrongPassword";
  if (/personal scope not provisioned/.test(error)) return "alreadyOff";
  if (SIGNED_OUT.test(error)) return "signedOut";
  return "other";
}

export function passkeyProblem(error: string): PasskeyProblem {
  if (/not available on this system/.test(error)) return "unavailable";
  if (/unlock your private workspace/.test(error)) return "locked";
  if (/failed or was cancelled/.test(error)) return "cancelled";
  if (/PRF unsupported|could not re-derive|self-test failed/.test(error)) return "unsupported";
  return "other";
}
