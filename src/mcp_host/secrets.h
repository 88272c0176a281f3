// A stored server's environment values live in the keychain, one item per server and variable
// name; the registry row keeps only the names. A registration plans its changes against the row's
// previous names, applies them, and takes them back when the row cannot be written, so the old row
// never runs with the new values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/keyring.h"
#include "core/error.h"

namespace velmoria::mcp_host {

struct EnvPlan {
  std::vector<std::pair<std::string, std::string>> to_store;
  std::vector<std::string> kept;
  std::vector<std::string> to_delete;
  // The names the row keeps: stored and kept, sorted by bytes, no repeats.
  std::vector<std::string> final_keys() const;
};

// A non-empty value is stored; an empty one keeps a previously stored secret (else it is dropped);
// a previous name missing from `env` is deleted.
EnvPlan plan_env_changes(const std::map<std::string, std::string>& env, const std::vector<std::string>& previous_keys);

// The values a plan is about to replace or delete, read before it runs, so it can be undone.
class AppliedPlan {
 public:
  // Puts every item the plan touched back as it was (best effort: the first failure is answered,
  // the rest are still tried).
  Expected<void, std::string> undo(const auth::Keyring& keyring) const;

 private:
  friend Expected<AppliedPlan, std::string> apply_plan(const auth::Keyring&, std::string_view, const EnvPlan&);
  std::string server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;  // name, previous value
};

// Stores then deletes, in order; the first keychain failure answers "mcp secret keychain error: {}"
// after the items already changed were put back.
Expected<AppliedPlan, std::string> apply_plan(const auth::Keyring& keyring, std::string_view server, const EnvPlan& plan);

// The keychain values of `keys`; a missing or unreadable one is logged and left out.
std::map<std::string, std::string> resolve_secrets(const auth::Keyring& keyring, std::string_view server,
                                                   const std::vector<std::string>& keys);

// Deletes each item in order; the first failure stops it with "mcp secret keychain error: {}".
Expected<void, std::string> scrub_secrets(const auth::Keyring& keyring, std::string_view server,
                                          const std::vector<std::string>& keys);

}  // namespace velmoria::mcp_host
