// The model router's memory of provider keys the key service revealed: one map for the whole
// process, from (tenant id, provider, account id) exactly as given to the key and the monotonic
// time it was revealed. An entry serves while fewer than 60 whole seconds have passed, so a burst
// of model calls does not reveal the same key again and again. One lock guards every lookup and
// store, held only for that step and never across a request. Clearing never waits for the lock,
// because the interface thread asks for it: it moves the cache to a new generation at once, so no
// older entry is served again, and the entries themselves are wiped and dropped then if the lock
// is free, else by the next lookup or store. Keys live only here in memory and are wiped when
// replaced or dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace velmoria::router_config {

inline constexpr std::chrono::seconds kRevealedKeyLifetime{60};

class RevealedKeyCache {
 public:
  using Clock = std::chrono::steady_clock;

  RevealedKeyCache() = default;
  ~RevealedKeyCache();
  RevealedKeyCache(const RevealedKeyCache&) = delete;
  RevealedKeyCache& operator=(const RevealedKeyCache&) = delete;

  // A copy of the key when it was revealed less than 60 whole seconds before `now`.
  std::optional<std::string> fresh(std::string_view tenant_id, std::string_view provider, std::string_view account_id,
                                   Clock::time_point now = Clock::now()) const;
  // Stores the key revealed at `revealed_at`, replacing an older entry.
  void store(std::string_view tenant_id, std::string_view provider, std::string_view account_id, std::string key,
             Clock::time_point revealed_at = Clock::now());
  // Forgets every key of every tenant, provider and account; never blocks.
  void clear();
  // The entries that could still be served.
  std::size_t size() const;

 private:
  struct CachedKey {
    std::string key;
    Clock::time_point revealed_at;
    std::uint64_t generation = 0;
  };
  using Id = std::tuple<std::string, std::string, std::string>;

  // Drops the entries of earlier generations; the lock is held.
  void drop_cleared() const;

  mutable std::mutex mutex_;
  mutable std::map<Id, CachedKey, std::less<>> entries_;
  mutable std::uint64_t dropped_through_ = 0;  // entries before this generation are gone
  std::atomic<std::uint64_t> generation_{0};
};

// The process's cache, created empty on first use; the router reads and stores through it and
// byok_invalidate_resolver_cache empties it.
RevealedKeyCache& revealed_key_cache();

}  // namespace velmoria::router_config
