import { describe, expect, it } from "vitest";
import { disableProblem, passkeyProblem, recoveryProblem } from "./personal-failures";

describe("personal refusals on Settings", () => {
  it.each([
    ["personal_access:v1:sign_in", "wrongPassword"],
    ["personal_access:v1:unlock", "wrongPassword"],
    ["tenant error: runtime returned 403: personal_scope_credential_mismatch", "wrongPassword"],
    ["tenant error: runtime returned 400: recovery_unsupported_for_non_crypto_tenant", "unsupported"],
    ["tenant error: active tenant acme-p-1 has no token in keychain (was it deleted?)", "signedOut"],
    ["runtime error: personal recovery setup worker failed", "other"],
  ])("recovery setup: %s is %s", (error, kind) => expect(recoveryProblem(error)).toBe(kind));

  it.each([
    ["tenant error: no cached personal credential", "noCachedPassword"],
    ["personal_access:v1:sign_in", "wrongPassword"],
    ["tenant error: runtime returned 404: personal scope not provisioned", "alreadyOff"],
    ["tenant error: keychain access failed", "signedOut"],
    ["runtime error: tenant personal disable worker failed", "other"],
  ])("disable: %s is %s", (error, kind) => expect(disableProblem(error)).toBe(kind));

  it.each([
    ["tenant error: passkey recovery is not available on this system", "unavailable"],
    ["tenant error: unlock your private workspace before adding Touch ID recovery", "locked"],
    ["tenant error: passkey registration failed or was cancelled", "cancelled"],
    ["tenant error: this passkey did not return a PRF secret (PRF unsupported); recovery not armed", "unsupported"],
    ["tenant error: runtime returned 500: boom", "other"],
  ])("passkey setup: %s is %s", (error, kind) => expect(passkeyProblem(error)).toBe(kind));
});
