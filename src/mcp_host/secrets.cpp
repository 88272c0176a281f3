/*
 * Moves environment values between a configuration and the keychain in three separate steps:
 * planning compares names without touching the keychain, applying carries out the plan while
 * recording earlier values, and undoing replays that record. The record travels in the returned
 * AppliedPlan, so a caller whose later step fails can still go back. Reading values for a spawn
 * and deleting them all need only the list of names.
 */
#include "mcp_host/secrets.h"

#include <algorithm>

#include "core/log.h"

namespace velmoria::mcp_host {

namespace {
// A keyring that cannot be reached reads as the keyring's own sentence, which stands alone.
std::string keychain_failure(const auth::KeychainError& error) {
  if (error.kind == auth::KeychainError::Kind::Backend && error.backend.keyring_unavailable()) return error.display();
  return "mcp secret keychain error: " + error.display();
}
}  // namespace

std::vector<std::string> EnvPlan::final_keys() const {
  std::vector<std::string> keys;
  for (const auto& [name, value] : to_store) keys.push_back(name);
  keys.insert(keys.end(), kept.begin(), kept.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// With env A="x", B="", C="" and previous names B and D, A is stored, B is kept, D is deleted and
// C is dropped because nothing was stored for it. The final keys are then A and B.
EnvPlan plan_env_changes(const std::map<std::string, std::string>& env, const std::vector<std::string>& previous_keys) {
  EnvPlan plan;
  auto was_stored = [&](const std::string& name) {
    return std::find(previous_keys.begin(), previous_keys.end(), name) != previous_keys.end();
  };
  for (const auto& [name, value] : env) {
    if (!value.empty()) plan.to_store.emplace_back(name, value);
    else if (was_stored(name)) plan.kept.push_back(name);
  }
  for (const auto& name : previous_keys)
    if (!env.contains(name) && std::find(plan.to_delete.begin(), plan.to_delete.end(), name) == plan.to_delete.end())
      plan.to_delete.push_back(name);
  return plan;
}

Expected<AppliedPlan, std::string> apply_plan(const auth::Keyring& keyring, std::string_view server, const EnvPlan& plan) {
  AppliedPlan applied;
  applied.server_ = std::string(server);
  auto remember = [&](const std::string& name) -> Expected<void, std::string> {
    auto previous = auth::get_mcp_secret(keyring, server, name);
    if (!previous) return std::unexpected(keychain_failure(previous.error()));
    // The old value must be recorded before the change, because afterwards the keychain no longer
    // holds it. An item whose own store or delete then fails is already in the record, so undo
    // covers it too.
    applied.before_.emplace_back(name, std::move(*previous));
    return {};
  };
  auto fail = [&](std::string message) -> Expected<AppliedPlan, std::string> {
    if (auto undone = applied.undo(keyring); !undone)
      log_line("[mcp_secrets] could not put back the secrets of {}: {}", server, undone.error());
    // The caller gets the failure that stopped the plan; a failed undo is only logged.
    return std::unexpected(std::move(message));
  };
  for (const auto& [name, value] : plan.to_store) {
    if (auto read = remember(name); !read) return fail(read.error());
    if (auto stored = auth::store_mcp_secret(keyring, server, name, value); !stored)
      return fail(keychain_failure(stored.error()));
  }
  for (const auto& name : plan.to_delete) {
    if (auto read = remember(name); !read) return fail(read.error());
    if (auto deleted = auth::delete_mcp_secret(keyring, server, name); !deleted)
      return fail(keychain_failure(deleted.error()));
  }
  return applied;
}

Expected<void, std::string> AppliedPlan::undo(const auth::Keyring& keyring) const {
  std::optional<std::string> first_failure;
  // Newest change first, so a name touched twice ends with its oldest value.
  for (auto it = before_.rbegin(); it != before_.rend(); ++it) {
    const auto& [name, value] = *it;
    // No earlier value means the item did not exist before the plan, so putting it back means
    // deleting it.
    auto done = value ? auth::store_mcp_secret(keyring, server_, name, *value)
                      : auth::delete_mcp_secret(keyring, server_, name);
    if (!done && !first_failure) first_failure = keychain_failure(done.error());
  }
  if (first_failure) return std::unexpected(*first_failure);
  return {};
}

std::map<std::string, std::string> resolve_secrets(const auth::Keyring& keyring, std::string_view server,
                                                   const std::vector<std::string>& keys) {
  std::map<std::string, std::string> env;
  for (const auto& name : keys) {
    auto value = auth::get_mcp_secret(keyring, server, name);
    // The outer check is a failed read, the next one a successful read that found no item. Both
    // leave the name out of the map instead of failing the whole call.
    if (!value) log_line("[mcp_secrets] keychain read failed for {}/{}: {} — spawning without it", server, name, value.error().display());
    else if (!*value) log_line("[mcp_secrets] no keychain value for {}/{} — spawning without it", server, name);
    else env.emplace(name, std::move(**value));
  }
  return env;
}

// Items deleted before a failure stay deleted, as no earlier values are recorded here.
Expected<void, std::string> scrub_secrets(const auth::Keyring& keyring, std::string_view server,
                                          const std::vector<std::string>& keys) {
  for (const auto& name : keys)
    if (auto deleted = auth::delete_mcp_secret(keyring, server, name); !deleted)
      return std::unexpected(keychain_failure(deleted.error()));
  return {};
}

}  // namespace velmoria::mcp_host
