/*
 * Holds bearers in an in-memory map, with one mutex taken for the whole of each call so that the
 * map, the read count and the injected failure stay consistent across threads.
 */
#include "runtime/token_store.h"

namespace velmoria::runtime {

TokenRead MemoryTokenStore::read(std::string_view tenant_id) {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a read that fails adds to the count as well.
  ++reads_;
  if (failure_) return std::unexpected(*failure_);
  auto it = bearers_.find(tenant_id);
  if (it == bearers_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

TokenRead MemoryTokenStore::get(std::string_view tenant_id) { return read(tenant_id); }
TokenRead MemoryTokenStore::peek(std::string_view tenant_id) { return read(tenant_id); }

Expected<void, TokenStoreError> MemoryTokenStore::store(std::string_view tenant_id, std::string_view bearer) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  // Storing again for a tenant replaces its earlier bearer.
  bearers_.insert_or_assign(std::string(tenant_id), std::string(bearer));
  return {};
}

void MemoryTokenStore::fail_with(std::optional<TokenStoreError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

int MemoryTokenStore::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace velmoria::runtime
