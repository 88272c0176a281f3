#include "router_config/revealed_key_cache.h"

#include "runtime/http.h"

namespace velmoria::router_config {

RevealedKeyCache::~RevealedKeyCache() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) runtime::wipe(entry.key);
}

void RevealedKeyCache::drop_cleared() const {
  const std::uint64_t current = generation_.load();
  if (dropped_through_ == current) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.generation == current) {
      ++it;
      continue;
    }
    runtime::wipe(it->second.key);
    it = entries_.erase(it);
  }
  dropped_through_ = current;
}

std::optional<std::string> RevealedKeyCache::fresh(std::string_view tenant_id, std::string_view provider,
                                                   std::string_view account_id, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  drop_cleared();
  auto found = entries_.find(std::tuple(tenant_id, provider, account_id));
  if (found == entries_.end() || found->second.generation != generation_.load()) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.revealed_at);
  if (age >= kRevealedKeyLifetime) return std::nullopt;
  return found->second.key;
}

void RevealedKeyCache::store(std::string_view tenant_id, std::string_view provider, std::string_view account_id,
                             std::string key, Clock::time_point revealed_at) {
  std::lock_guard lock(mutex_);
  drop_cleared();
  auto& entry = entries_[Id(tenant_id, provider, account_id)];
  runtime::wipe(entry.key);
  entry.key = std::move(key);
  entry.revealed_at = revealed_at;
  entry.generation = generation_.load();
}

void RevealedKeyCache::clear() {
  generation_.fetch_add(1);
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) drop_cleared();
}

std::size_t RevealedKeyCache::size() const {
  std::lock_guard lock(mutex_);
  drop_cleared();
  return entries_.size();
}

RevealedKeyCache& revealed_key_cache() {
  static RevealedKeyCache cache;
  return cache;
}

}  // namespace velmoria::router_config
