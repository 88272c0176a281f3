/*
 * Works out the channel afresh on each call from one process-wide identity, so the answers switch
 * from development to release once the release identifier is recorded.
 */
#include "core/channel.h"

#include <atomic>
#include <mutex>

namespace velmoria::channel {
namespace {

// Written once under the mutex, then published through the atomic flag; readers never lock.
std::mutex g_record_mutex;
std::string g_identity;
std::atomic<bool> g_recorded{false};

}  // namespace

void record_bundle_identity(std::string_view identifier) {
  std::lock_guard lock(g_record_mutex);
  // Relaxed is enough here, as the mutex already orders the writers.
  if (g_recorded.load(std::memory_order_relaxed)) return;
  g_identity.assign(identifier);
  // Pairs with the acquire load in bundle_identity: a reader that sees the flag also sees the
  // finished string.
  g_recorded.store(true, std::memory_order_release);
}

std::optional<std::string_view> bundle_identity() {
  if (!g_recorded.load(std::memory_order_acquire)) return std::nullopt;
  // The view points into g_identity, which keeps its value until reset_for_tests clears it.
  return std::string_view(g_identity);
}

bool non_release() {
  auto identity = bundle_identity();
  return !identity || *identity != kReleaseBundleIdentifier;
}

std::string_view suffix() { return non_release() ? kDevSuffix : std::string_view(); }

std::string tagged(std::string_view base, std::string_view suffix_text) {
  std::string out(base);
  out.append(suffix_text);
  return out;
}

std::string_view deep_link_scheme() { return non_release() ? "velmoria-studio-dev" : "velmoria-studio"; }

void reset_for_tests() {
  std::lock_guard lock(g_record_mutex);
  g_recorded.store(false, std::memory_order_release);
  g_identity.clear();
}

}  // namespace velmoria::channel
