/*
 * Gives each kind of RuntimeError its text and turns it into an IpcError in one of three ways. The
 * converters fall back on display for the kinds they do not single out. Which one is called
 * matters: to_ipc_error and to_tenant_ipc_error keep a personal-access refusal as its own kind,
 * while runtime_to_ipc reduces it to its code text in a tenant error.
 */
#include "runtime/runtime_error.h"

#include <fmt/format.h>

#include "core/overloaded.h"

namespace velmoria::runtime {

std::string RuntimeError::display() const {
  // The visit needs a handler for every alternative, so a new kind of error does not compile until
  // it is given a text here.
  return std::visit(
      Overloaded{
          [](const PersonalAccess& e) { return std::string(code(e.failure)); },
          [](const NoActiveTenant&) { return std::string("no active tenant selected"); },
          [](const MissingToken& e) {
            return fmt::format("active tenant {} has no token in keychain (was it deleted?)", e.tenant_id);
          },
          [](const Keychain& e) { return e.error.shown(); },
          [](const Http& e) { return fmt::format("runtime HTTP error: {}", e.message); },
          [](const InsecureTransport& e) { return fmt::format("insecure runtime transport: {}", e.message); },
          [](const Status& e) { return fmt::format("runtime returned {}: {}", e.status, e.detail); },
          [](const Malformed& e) { return fmt::format("runtime response malformed: {}", e.message); },
          [](const Invalid& e) { return fmt::format("invalid {}", e.label); },
      },
      value_);
}

IpcError to_ipc_error(const RuntimeError& error) {
  if (auto* personal = error.as<RuntimeError::PersonalAccess>()) return IpcError::personal_access(personal->failure);
  if (error.is<RuntimeError::MissingToken>())
    return IpcError::runtime("scope_bearer_reconnect_required: this workspace needs a new sign-in");
  // Must come before the plain Keychain test, which takes every Keychain error: here the store's
  // own text is shown, there a fixed sentence replaces it.
  if (auto* keychain = error.as<RuntimeError::Keychain>(); keychain && keychain->error.keyring_unavailable)
    return IpcError::runtime("scope_bearer_unreadable: " + keychain->error.shown());
  if (error.is<RuntimeError::Keychain>())
    return IpcError::runtime(
        "scope_bearer_unreadable: Couldn't read the sign-in saved on this device. Try again, and restart Velmoria if "
        "it keeps happening.");
  return IpcError::runtime(error.display());
}

IpcError to_tenant_ipc_error(const RuntimeError& error) {
  if (auto* personal = error.as<RuntimeError::PersonalAccess>()) return IpcError::personal_access(personal->failure);
  return IpcError::tenant(error.display());
}

IpcError runtime_to_ipc(const RuntimeError& error) { return IpcError::tenant(error.display()); }

}  // namespace velmoria::runtime
