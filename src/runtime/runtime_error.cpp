#include "runtime/runtime_error.h"

#include <fmt/format.h>

namespace velmoria::runtime {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for clang, which does not deduce an aggregate's arguments by itself yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string RuntimeError::display() const {
  return std::visit(
      Overloaded{
          [](const PersonalAccess& e) { return std::string(code(e.failure)); },
          [](const NoActiveTenant&) { return std::string("no active tenant selected"); },
          [](const MissingToken& e) {
            return fmt::format("active tenant {} has no token in keychain (was it deleted?)", e.tenant_id);
          },
          [](const Keychain&) { return std::string("keychain access failed"); },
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

}  // namespace velmoria::runtime
