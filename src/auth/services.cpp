/*
 * Holds the process-wide set of sign-in services and hands out its parts. install_sign_in_services
 * first builds the audit log's head keyring from the secret store, then publishes the set through
 * an atomic shared pointer that each accessor loads. keyring and sign_in_context end in a fatal
 * error when their part is not installed, so installation must come first; scope_bridge and
 * personal_plane fall back to built-in objects instead.
 */
#include "auth/services.h"

#include <atomic>

#include "audit/head_seal.h"
#include "auth/personal_plane.h"
#include "auth/sign_in_seams.h"
#include "core/error.h"

namespace velmoria::auth {
namespace {
// Null until the first install. Each install swaps in a whole new const set, so a reader sees the
// old one or the new one, never a mixture.
std::atomic<std::shared_ptr<const SignInServices>> g_services;
}

namespace {

// The audit log's head is sealed with a key kept in the same keyring.
std::optional<audit::HeadKeyring> head_keyring(const std::shared_ptr<SecretStore>& secrets) {
  if (!secrets) return std::nullopt;
  // The callbacks below capture this by value because they outlive the function.
  Keyring keyring(secrets);
  audit::HeadKeyring out;
  out.read = [keyring]() -> Expected<std::optional<std::string>, audit::HeadKeyError> {
    auto key = keyring.get(kAuditHeadKeyService, kAuditHeadKeyAccount);
    if (!key) {
      // Tells a machine without a keyring service or keyring apart from a keyring that failed for
      // another reason.
      const bool none = key.error().code == BackendCode::NoService || key.error().code == BackendCode::NoKeyring;
      return std::unexpected(audit::HeadKeyError{key.error().display(), none});
    }
    return std::move(*key);
  };
  out.write = [keyring](std::string_view key) -> Expected<void, std::string> {
    auto kept = keyring.set(kAuditHeadKeyService, kAuditHeadKeyAccount, key);
    if (!kept) return std::unexpected(kept.error().display());
    return {};
  };
  // The newest sealed head of each log, in an item of its own beside the key, named by the log's path.
  auto head_account = [](std::string_view log) { return std::string(kAuditHeadAccountPrefix) + std::string(log); };
  out.read_head = [keyring, head_account](std::string_view log) -> Expected<std::optional<std::string>, audit::HeadKeyError> {
    auto head = keyring.get(kAuditHeadKeyService, head_account(log));
    if (!head) return std::unexpected(audit::HeadKeyError{head.error().display(), false});
    return std::move(*head);
  };
  out.write_head = [keyring, head_account](std::string_view log, std::string_view head) -> Expected<void, std::string> {
    auto kept = keyring.set(kAuditHeadKeyService, head_account(log), head);
    if (!kept) return std::unexpected(kept.error().display());
    return {};
  };
  return out;
}

}  // namespace

void install_sign_in_services(SignInServices services) {
  // Must come before the next line, which moves the secret store out of services. Without a store,
  // an empty head keyring is installed.
  audit::install_head_keyring(head_keyring(services.secrets));
  g_services.store(std::make_shared<const SignInServices>(std::move(services)));
}

std::shared_ptr<const SignInServices> sign_in_services() { return g_services.load(); }

Keyring keyring() {
  auto services = g_services.load();
  if (!services || !services->secrets) fatal("sign-in services used before install_sign_in_services");
  return Keyring(services->secrets);
}

const Context& sign_in_context() {
  auto services = g_services.load();
  if (!services || !services->context) fatal("sign-in services used before install_sign_in_services");
  return *services->context;
}

ScopeBridgePort& scope_bridge() {
  // A function-local static lasts for the process, so the fallback reference stays valid after the
  // call.
  static UnavailableScopeBridge unavailable;
  auto services = g_services.load();
  if (services && services->scope_bridge) return *services->scope_bridge;
  return unavailable;
}

PersonalPlanePort& personal_plane() {
  static PersonalPlane plane;
  auto services = g_services.load();
  if (services && services->personal_plane) return *services->personal_plane;
  return plane;
}

}  // namespace velmoria::auth
