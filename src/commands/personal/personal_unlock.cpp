// Biometric unlock of the re-locked private workspace: a local presence check that unlocks no key
// and touches neither the keyring nor the runtime. Both answers are a bare boolean; every failure,
// including a worker that never ran, is false, so the interface offers the passphrase.
#include "commands/personal/personal.h"
#include "platform/biometric.h"

namespace velmoria::commands {

Async<bool> biometric_unlock_available() {
  return run_blocking_or([] { return biometric_authenticator()->can_evaluate(); }, [] { return false; });
}

Async<bool> unlock_biometric() {
  // The wait ends on a person, not on input or output: it parks a blocking worker, never the
  // interface thread or a task worker.
  return run_blocking_or([] { return run_biometric_unlock(*biometric_authenticator()); }, [] { return false; });
}

void declare_personal_unlock_commands(CommandTable& table) {
  table.add("biometric_unlock_available", &biometric_unlock_available)
      .owner(6)
      .doc(" Whether this build and this device can offer the local biometric unlock now (hardware present,\n"
           " enrolled, not locked out). False on a desktop without a biometric facility; the passphrase is\n"
           " always offered.");
  table.add("unlock_biometric", &unlock_biometric)
      .owner(6)
      .doc(" Shows the biometric sheet to unlock the sealed personal workspace and answers true only when the\n"
           " device owner authenticated: a local presence gate with no key and no identity-provider call. Any\n"
           " failure, cancel or missing facility answers false, and the workspace stays locked.");
}

}  // namespace velmoria::commands
