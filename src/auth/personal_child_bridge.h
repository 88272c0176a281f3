// The member's private child scope under a company workspace: its bearer is issued for the parent's
// bearer plus the member's personal credential (POST /tenants/{parent}/personal/token) and filed
// only when the reply names the child that was expected. After a sign-in, children the runtime
// already provisioned are adopted for every parent whose child's credential is cached here.
// Everything blocks (network, keyring, index): run it on a worker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/runtime_error.h"

namespace velmoria::auth::personal_child_bridge {

class PersonalChildBridgeError {
 public:
  struct ClientUpdateRequired {};
  struct ChildToken { std::string message; };
  struct PersonalAccess { PersonalAccessFailure failure; };
  struct Malformed {};
  struct Keychain { std::string message; };
  struct Runtime { runtime::RuntimeError error; };
  using Value = std::variant<ClientUpdateRequired, ChildToken, PersonalAccess, Malformed, Keychain, Runtime>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  PersonalChildBridgeError(Case c) : value_(std::move(c)) {}

  template <class Case>
  const Case* as() const { return std::get_if<Case>(&value_); }

  // "client_update_required", "runtime personal child token error: {}", the access code,
  // "runtime response malformed", "keychain store error: {}", or the runtime error's own text.
  std::string display() const;
  std::string to_string() const { return display(); }

 private:
  Value value_;
};

// The child's bearer reply.
struct ChildTokenResponse {
  std::string user_id;
  std::string personal_scope_id;
  std::string token;
  std::int64_t expires_in = 0;
};

// Ok when `value` is not empty and has no white space around it; otherwise a ChildToken refusal
// naming `label` and showing the value quoted.
Expected<void, PersonalChildBridgeError> validate_scope_id(std::string_view label, std::string_view value);

Expected<void, PersonalChildBridgeError> mint_child_bearer(std::string_view parent_tenant_id,
                                                           std::string_view child_scope_id,
                                                           std::string_view personal_credential);

// Files the reply's bearer under the child only when it names `expected_child`; then the child's
// index facts, whose failures are logged and do not fail the call.
Expected<void, PersonalChildBridgeError> gate_then_store(std::string_view expected_child, std::string_view parent,
                                                         const ChildTokenResponse& reply);

// The children adopted, in the order of their parents. Never fails: every problem is logged and
// recorded for its parent, and the next parent is tried.
std::vector<std::string> adopt_cached_children(const std::vector<std::string>& parent_tenant_ids);

}  // namespace velmoria::auth::personal_child_bridge
