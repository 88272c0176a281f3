// The account health store: per provider, the linked accounts the router should avoid for now
// (`needs_reauth`, `capped`); an account absent from it is healthy. It also remembers the accounts
// whose program last answered signed in (a run it served, or a sign-in check), so a login the
// program holds where its files do not show it reads as signed in. It is a cache of routing
// observations, never a source of truth, so an unreadable or corrupt store reads as empty, and an
// entry that cannot be read is left out alone. What is not a store file at its path (a FIFO, a
// link, a device, a file larger than a state file holds) is never read, and the next locked change
// sets it aside before writing the new store.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/lock_file.h"
#include "router_invoke/account_registry.h"

namespace velmoria::accounts {

struct ProviderDescriptor;

enum class AccountHealth { needs_reauth, capped };
std::string_view health_word(AccountHealth health);

// An account id and its new health; nullopt means it just served a request.
using HealthObservation = std::pair<std::string, std::optional<AccountHealth>>;

struct HealthStore {
  std::map<std::string, AccountHealth> statuses;
  // The accounts whose program last answered signed in; none of them carries a mark.
  std::set<std::string> signed_in;
  // Set by load when the file existed but could not be read as a store.
  bool loaded_from_corrupt_file = false;
  // Set by load when what stands at the path is not read as a state file (read_state_bytes).
  bool refused_file = false;
  // The entries parse left out, and why the first was.
  std::size_t dropped_entries = 0;
  std::string first_dropped;

  // Never fails: missing or unreadable is empty; corrupt or refused is empty with one log line, and
  // entries left out are told in one line.
  static HealthStore load(const std::filesystem::path& path);
  static HealthStore load_for(const ProviderDescriptor& provider, const Context& context);
  static HealthStore load_default(const Context& context);
  AccountResult<void> save(const std::filesystem::path& path) const;
  std::string serialize() const;
  // The store in `text`, or why it is corrupt.
  static Expected<HealthStore, std::string> parse(std::string_view text);

  // A served request clears the account's mark and remembers it signed in; a mark forgets that.
  bool apply_observations(const std::vector<HealthObservation>& observations);
  void mark(std::string_view id);
  // Removes the account's entry and its signed-in memory; true when there was either.
  bool clear(std::string_view id);
  std::optional<AccountHealth> get(std::string_view id) const;
  // True when the program last answered signed in for the account and nothing marked it since.
  bool answered_signed_in(std::string_view id) const;
};

// Folds a verified sign-in state: signed in clears needs_reauth (never capped) and is remembered
// unless the account stays capped; signed out marks needs_reauth. True when the store changed.
bool reconcile_health_from_auth_status(HealthStore& store, std::string_view id, bool signed_in);

class HealthLock {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{10'000};
  static AccountResult<HealthLock> acquire(const std::filesystem::path& store_path,
                                           std::chrono::milliseconds wait = kDefaultWait);

 private:
  explicit HealthLock(LockFile lock) : lock_(std::move(lock)) {}
  LockFile lock_;
};

// Lock, load, change, and when the change says so, save (over a corrupt file too: the store only
// caches observations; what load refused is set aside first, named by the context's clock).
// Unlock. Answers whether the store changed.
AccountResult<bool> change_health(const std::filesystem::path& store_path,
                                  const std::function<bool(HealthStore&)>& change,
                                  std::chrono::milliseconds wait = HealthLock::kDefaultWait,
                                  const Context& context = Context::process());

}  // namespace velmoria::accounts
