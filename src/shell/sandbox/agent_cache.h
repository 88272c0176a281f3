// The agents' build caches: one folder per workspace under the member's cache folder
// ($XDG_CACHE_HOME/Velmoria/agent-jail), where the jailed commands' cargo, npm, pnpm and corepack
// keep what they download. Every folder and file of the store is reached through directory
// handles one name at a time, never through a link, and each handle is checked against the
// identity (device and inode) that a seal file records, so a folder swapped between two steps is
// refused rather than written into. Users of a cache hold a shared advisory lock on its lease
// file; whoever deletes a cache (pruning, the footprint cap) holds it exclusively.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/unique_fd.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::shell {

inline constexpr std::string_view kCacheProductFolder = "Velmoria";
inline constexpr std::string_view kCacheBaseFolder = "agent-jail";
inline constexpr std::string_view kLeasesFolder = ".velmoria-agent-cache-leases";
inline constexpr std::string_view kBaseSealPrefix = ".cache-base-";        // in the leases folder
inline constexpr std::string_view kNamespaceSealPrefix = ".lease-namespace-";  // in the base folder
inline constexpr std::string_view kKeySealPrefix = ".lease-key-";          // in the base folder
inline constexpr std::string_view kStampName = ".last-used";
inline constexpr std::chrono::seconds kStaleAfter{2592000};  // 30 days
inline constexpr std::string_view kIdentityChanged = "cache lease identity changed; refusing admission/reclaim";
inline constexpr std::string_view kCacheInUse = "cache is in use or being reclaimed";

// $XDG_CACHE_HOME (else ~/.cache), "Velmoria", "agent-jail"; none when no cache folder is known.
// The product folder carries no channel tag: development and release builds share the caches.
std::optional<std::filesystem::path> agent_cache_base(const Context& context);

// Exactly 16 characters of 0-9 and a-f.
bool is_agent_cache_key(std::string_view name);
// The key of a workspace: the first 8 bytes of the SHA-256 of its path text, in lower-case hex.
std::string agent_cache_key(const std::filesystem::path& workspace_root);
// "<device>-<inode>" in lower-case hex without leading zeros.
Expected<std::string, IoError> cache_identity(int fd);

// The four open folders of the store: the user cache folder, "Velmoria", "agent-jail" (the base)
// and the leases folder.
struct AgentCacheRoot {
  UniqueFd user_cache, product, base, leases;
  Expected<void, IoError> validate() const;
  Expected<AgentCacheRoot, IoError> try_clone() const;
};

// Opens the store at `base` (which must end in Velmoria/agent-jail); `create` makes the missing
// folders (the leases folder and both seals are always made).
Expected<AgentCacheRoot, IoError> agent_cache_root(const std::filesystem::path& base, bool create);

// The lease of one key, holding a shared or exclusive lock until it is destroyed.
struct AgentCacheLease {
  UniqueFd file;
  AgentCacheRoot root;
  // A second holder of the same lock (it shares the open file), released only when both are gone.
  Expected<AgentCacheLease, IoError> try_clone() const;
};
// Never waits: a lock another holder prevents is the error "cache is in use or being reclaimed".
Expected<AgentCacheLease, IoError> agent_cache_lease(const AgentCacheRoot& root, std::string_view key, bool exclusive);

Expected<bool, IoError> same_agent_cache_dir(int a, int b);
// A cache's last use is stamped in the leases folder ("<key>.last-used"), which no jail shows: in
// the cache itself, a command could date it and so choose which other caches are deleted first.
// The modification time of the stamp when it is a regular file, else the cache folder's own.
std::optional<std::chrono::system_clock::time_point> agent_cache_last_used(int leases, std::string_view key,
                                                                           int folder);
// Puts a fresh stamp in place (the move of a fresh file, so the time is the file system's now).
Expected<void, IoError> stamp_agent_cache(int leases, std::string_view key);
// "<key>.last-used".
std::string agent_cache_stamp_name(std::string_view key);
// Deletes the caches not used for more than 30 days before `now`, never `key_in_use`, never one
// leased by someone else. Failures skip the cache and are otherwise ignored.
void prune_stale_agent_caches(const AgentCacheRoot& root, std::string_view key_in_use,
                              std::chrono::system_clock::time_point now);
// Deletes everything inside the folder (links themselves, never what they point at); the folder stays.
Expected<void, IoError> clear_agent_cache(int folder);

// Whether the folder holds the seal `prefix` + `identity`; an error when it holds one of that
// prefix for another identity (or one that is not a regular file).
Expected<bool, IoError> check_cache_seal(int folder, std::string_view prefix, std::string_view identity);
Expected<void, IoError> seal_cache_identity(int folder, std::string_view prefix, std::string_view identity);

struct AdmittedCache {
  std::filesystem::path folder;  // fully resolved
  AgentCacheLease lease;         // shared; held while the command runs
  // The same folder under a clone of the lease (see AgentCacheLease::try_clone).
  Expected<AdmittedCache, IoError> try_clone() const;
};
// Admits and leases the workspace's cache for one jailed command. A failure is CacheUnavailable
// naming the failed step.
Expected<AdmittedCache, ShellError> agent_cache_at(const std::filesystem::path& workspace_root, const Context& context);

}  // namespace velmoria::shell
