// The process-wide pieces that sign-in works with: the context (environment, clock, folders) and
// the keyring. Like the desktop keyring itself they are one per process: the runtime client's
// bearer reads, the personal hints (commands that get no handle) and background threads all reach
// them from any thread. Whoever assembles the back end installs them before anything runs; a test
// installs its own.
#pragma once

#include <memory>

#include "auth/keyring.h"
#include "core/context.h"

namespace velmoria::auth {

class ScopeBridgePort;
class PersonalPlanePort;

struct SignInServices {
  const Context* context = nullptr;
  std::shared_ptr<SecretStore> secrets;
  // The neighbours' parts of a sign-in (sign_in_seams.h); empty: the personal plane of this
  // build (personal_plane.h) and the "unavailable" scope bridge.
  std::shared_ptr<ScopeBridgePort> scope_bridge;
  std::shared_ptr<PersonalPlanePort> personal_plane;
};

// Replaces the installed services; readers holding the previous ones keep them until they finish.
void install_sign_in_services(SignInServices services);

// The installed services, or null before the first installation.
std::shared_ptr<const SignInServices> sign_in_services();

// The keyring over the installed store; stops the process when nothing was installed, which only a
// wrongly assembled back end can do.
Keyring keyring();
// The installed context; stops the process likewise.
const Context& sign_in_context();
// The installed neighbours, or this build's personal plane and the unavailable scope bridge.
ScopeBridgePort& scope_bridge();
PersonalPlanePort& personal_plane();

}  // namespace velmoria::auth
