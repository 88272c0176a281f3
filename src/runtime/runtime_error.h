// The one failure type of the hosted runtime client, and its conversion into the command error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ipc/ipc_error.h"
#include "runtime/token_store.h"

namespace velmoria::runtime {

class RuntimeError {
 public:
  // The cases, in this order; each carries what its display text needs.
  struct PersonalAccess { PersonalAccessFailure failure; };
  struct NoActiveTenant {};
  struct MissingToken { std::string tenant_id; };
  struct Keychain { TokenStoreError error; };  // kept for diagnostics, never shown
  struct Http { std::string message; };
  struct InsecureTransport { std::string message; };
  struct Status { std::uint16_t status; std::string detail; };
  struct Malformed { std::string message; };
  struct Invalid { std::string_view label; };  // a fixed label naming what was invalid

  using Value = std::variant<PersonalAccess, NoActiveTenant, MissingToken, Keychain, Http, InsecureTransport, Status,
                             Malformed, Invalid>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  RuntimeError(Case c) : value_(std::move(c)) {}

  template <class Case>
  const Case* as() const { return std::get_if<Case>(&value_); }
  template <class Case>
  bool is() const { return std::holds_alternative<Case>(value_); }
  const Value& value() const { return value_; }

  std::string display() const;
  std::string to_string() const { return display(); }

 private:
  Value value_;
};

// The command error for a runtime failure: PersonalAccess keeps its failure; MissingToken and
// Keychain become two fixed sentences the interface knows; every other case is the runtime kind
// carrying the display text.
IpcError to_ipc_error(const RuntimeError& error);

// The command error of the tenant's personal routes: PersonalAccess keeps its failure; every other
// case is the tenant kind carrying the display text.
IpcError to_tenant_ipc_error(const RuntimeError& error);

// The key and preset commands' mapping (the connectors' one): every case, a personal-access
// refusal included, is the tenant kind carrying the display text. Not to be confused with
// to_ipc_error, whose kind is the runtime's.
IpcError runtime_to_ipc(const RuntimeError& error);

}  // namespace velmoria::runtime
