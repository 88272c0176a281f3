/*
 * Keeps one build-cache folder per workspace and settles when a command may use it and when it may
 * be deleted. A command comes in through agent_cache_at, which opens the store, takes a shared
 * lease on the workspace's key, creates and stamps the folder, prunes stale neighbours and returns
 * the path together with the lease. Pruning takes the same kind of lease exclusively, so the lock
 * on the lease file decides between use and deletion. Code that touches a cache folder must hold
 * its lease first and keep it until it is done.
 */
#include "shell/sandbox/agent_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

// The default argument is evaluated at each call, so it picks up the errno of the system call just
// before. Where another call such as close comes in between, save errno first and pass it as
// `code`.
IoError failed(std::string what, int code = errno) { return IoError{std::move(what), code}; }
IoError message(std::string_view text) { return IoError{std::string(text), 0}; }

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Expected<UniqueFd, IoError> open_dir_at(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), kDirFlags));
  if (!fd) return std::unexpected(failed("open " + name));
  return fd;
}

// Creates the folder `name` inside `folder` when it is missing (an existing one is fine), private
// to the member, then opens it without following a link.
Expected<UniqueFd, IoError> ensure_dir_at(int folder, const std::string& name, bool create) {
  // EEXIST says only that the name is taken; open_dir_at then decides whether it is a real folder,
  // since its flags turn down files and links.
  if (create && ::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(failed("create " + name));
  return open_dir_at(folder, name);
}

// The names inside an open folder, read through a fresh handle so no other listing's position is shared.
Expected<std::vector<std::string>, IoError> names_in(int folder) {
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failed("list folder"));
  // From here the stream owns `fd` and closedir closes it; if fdopendir fails, the descriptor is
  // still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int code = errno;
    ::close(fd);
    return std::unexpected(failed("list folder", code));
  }
  // The names are gathered before any is acted on, so callers can delete entries while they loop
  // over the list.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call because the work in the loop may have set it.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int code = errno;
  ::closedir(dir);
  if (code != 0) return std::unexpected(failed("list folder", code));
  return names;
}

Expected<struct stat, IoError> stat_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(failed("stat"));
  return st;
}

// The product's cache folder found open to others (made before it was made private) is narrowed:
// the names below it are the member's workspaces' keys.
Expected<void, IoError> narrow_to_owner(int folder) {
  auto st = TRY(stat_fd(folder));
  // Mode 0755 becomes 0700: the owner's bits stay and those of group and others go. A folder owned
  // by another user is left as it is and is no error.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(folder, st.st_mode & 07700) != 0)
    return std::unexpected(failed("narrow the cache folder"));
  return {};
}

std::chrono::system_clock::time_point mtime_of(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                        nanoseconds(st.st_mtim.tv_nsec)));
}

// Two handles name the same folder.
Expected<void, IoError> expect_same(int a, int b) {
  if (!TRY(same_agent_cache_dir(a, b))) return std::unexpected(message(kIdentityChanged));
  return {};
}

// Tells apart the temporary stamps made within one process, as the pid does between processes.
// Only uniqueness matters, so relaxed ordering is enough.
std::atomic<std::uint64_t> g_stamp_counter{0};

}  // namespace

std::optional<fs::path> agent_cache_base(const Context& context) {
  fs::path cache = context.cache_home();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / std::string(kCacheProductFolder) / std::string(kCacheBaseFolder);
}

bool is_agent_cache_key(std::string_view name) {
  return name.size() == 16 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The path text is hashed as given, without normalising, so "/a/b" and "/a/b/" get different keys.
// Eight bytes give the 16 digits that is_agent_cache_key asks for.
std::string agent_cache_key(const fs::path& workspace_root) {
  text::Sha256Digest digest = text::sha256(workspace_root.native());
  return text::hex_encode(std::span<const std::uint8_t>(digest.data(), 8));
}

// Device 2049 and inode 131072 give "801-20000". The device is needed because inode numbers are
// unique only within one file system.
Expected<std::string, IoError> cache_identity(int fd) {
  auto st = TRY(stat_fd(fd));
  return fmt::format("{:x}-{:x}", static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

Expected<bool, IoError> same_agent_cache_dir(int a, int b) {
  auto sa = TRY(stat_fd(a));
  auto sb = TRY(stat_fd(b));
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A seal is an empty file whose name carries the record, so checking it means listing the folder.
// No seal with the prefix gives false, which lets a first use create one; a seal for another
// identity is an error.
Expected<bool, IoError> check_cache_seal(int folder, std::string_view prefix, std::string_view identity) {
  const std::string expected = std::string(prefix) + std::string(identity);
  bool found = false;
  for (const std::string& name : TRY(names_in(folder))) {
    if (!name.starts_with(prefix)) continue;
    if (name != expected) return std::unexpected(message(kIdentityChanged));
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected(message(kIdentityChanged));
    // The loop goes on after a match, because a second seal with the same prefix but another
    // identity must still be refused.
    found = true;
  }
  return found;
}

Expected<void, IoError> seal_cache_identity(int folder, std::string_view prefix, std::string_view identity) {
  if (!TRY(check_cache_seal(folder, prefix, identity))) {
    const std::string name = std::string(prefix) + std::string(identity);
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
      ::close(fd);
    else if (errno != EEXIST)
      return std::unexpected(failed("create seal " + name));
  }
  // Checked again because another process may have made a seal since the first look. The same seal
  // (EEXIST above) is fine; one for another identity fails here.
  if (!TRY(check_cache_seal(folder, prefix, identity))) return std::unexpected(message(kIdentityChanged));
  return {};
}

// Starting from the user cache handle, each name is opened again and must still lead to the folder
// already held. The base and leases folders also hold each other's identity, so replacing either
// one contradicts a seal. A missing seal is refused here, although check_cache_seal alone reports
// it as false.
Expected<void, IoError> AgentCacheRoot::validate() const {
  auto product_again = TRY(open_dir_at(user_cache.get(), std::string(kCacheProductFolder)));
  TRY_VOID(expect_same(product_again.get(), product.get()));
  auto base_again = TRY(open_dir_at(product.get(), std::string(kCacheBaseFolder)));
  TRY_VOID(expect_same(base_again.get(), base.get()));
  auto leases_again = TRY(open_dir_at(base.get(), std::string(kLeasesFolder)));
  TRY_VOID(expect_same(leases_again.get(), leases.get()));
  const std::string base_id = TRY(cache_identity(base.get()));
  const std::string leases_id = TRY(cache_identity(leases.get()));
  if (!TRY(check_cache_seal(base.get(), kNamespaceSealPrefix, leases_id)) ||
      !TRY(check_cache_seal(leases.get(), kBaseSealPrefix, base_id)))
    return std::unexpected(message(kIdentityChanged));
  return {};
}

Expected<AgentCacheRoot, IoError> AgentCacheRoot::try_clone() const {
  AgentCacheRoot copy;
  for (auto [from, to] : {std::pair{&user_cache, &copy.user_cache}, std::pair{&product, &copy.product},
                          std::pair{&base, &copy.base}, std::pair{&leases, &copy.leases}}) {
    to->reset(::fcntl(from->get(), F_DUPFD_CLOEXEC, 0));
    if (!*to) return std::unexpected(failed("duplicate cache handle"));
  }
  return copy;
}

Expected<AgentCacheLease, IoError> AgentCacheLease::try_clone() const {
  // flock belongs to the open file, not to the descriptor, so a duplicate keeps the same lock.
  // Opening the lease file again by name would start a separate lock.
  UniqueFd copy(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return std::unexpected(failed("duplicate cache lease"));
  return AgentCacheLease{std::move(copy), TRY(root.try_clone())};
}

Expected<AdmittedCache, IoError> AdmittedCache::try_clone() const {
  return AdmittedCache{folder, TRY(lease.try_clone())};
}

Expected<AgentCacheRoot, IoError> agent_cache_root(const fs::path& base, bool create) {
  fs::path trimmed = base;
  if (!trimmed.has_filename()) trimmed = trimmed.parent_path();  // a trailing "/"
  const fs::path product = trimmed.parent_path();
  // "/x/Velmoria/agent-jail" passes with "/x" as the user cache folder; the relative
  // "Velmoria/agent-jail" is refused because nothing stands above the product folder.
  if (trimmed.filename() != kCacheBaseFolder || product.filename() != kCacheProductFolder ||
      !product.has_parent_path() || product.parent_path() == product)
    return std::unexpected(message("not an agent cache base"));
  const fs::path user_cache = product.parent_path();
  if (create) {
    std::error_code ec;
    create_private_folders(user_cache, ec);
    if (ec) return std::unexpected(IoError{"create " + user_cache.string(), ec.value()});
  }
  AgentCacheRoot root;
  // Opened without O_NOFOLLOW, so the member's cache folder may itself be a link; the folders
  // below it may not.
  root.user_cache.reset(::open(user_cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.user_cache) return std::unexpected(failed("open " + user_cache.string()));
  root.product = TRY(ensure_dir_at(root.user_cache.get(), std::string(kCacheProductFolder), create));
  // mkdirat leaves the mode of an existing folder alone, so an older, wider one is narrowed here.
  if (create) TRY_VOID(narrow_to_owner(root.product.get()));
  root.base = TRY(ensure_dir_at(root.product.get(), std::string(kCacheBaseFolder), create));
  root.leases = TRY(ensure_dir_at(root.base.get(), std::string(kLeasesFolder), true));

  const std::string base_id = TRY(cache_identity(root.base.get()));
  const std::string leases_id = TRY(cache_identity(root.leases.get()));
  // Both seals are examined before either is made, so a swapped folder never gets a fresh seal.
  TRY(check_cache_seal(root.base.get(), kNamespaceSealPrefix, leases_id));
  TRY(check_cache_seal(root.leases.get(), kBaseSealPrefix, base_id));
  TRY_VOID(seal_cache_identity(root.base.get(), kNamespaceSealPrefix, leases_id));
  TRY_VOID(seal_cache_identity(root.leases.get(), kBaseSealPrefix, base_id));
  TRY_VOID(root.validate());
  return root;
}

Expected<AgentCacheLease, IoError> agent_cache_lease(const AgentCacheRoot& root, std::string_view key, bool exclusive) {
  if (!is_agent_cache_key(key)) return std::unexpected(message("not a cache key"));
  TRY_VOID(root.validate());
  const std::string name(key);
  // Without O_EXCL the first user creates the file and later ones open the same inode, which is
  // what makes their locks meet. Lease files must stay in place: a new one would have another
  // inode and contradict the key's seal.
  UniqueFd file(::openat(root.leases.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) {
    // ELOOP is how O_NOFOLLOW reports a link in the name's place.
    if (errno == ELOOP) return std::unexpected(message(kIdentityChanged));
    return std::unexpected(failed("open lease " + name));
  }
  auto st = TRY(stat_fd(file.get()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(message(kIdentityChanged));
  const std::string file_id = TRY(cache_identity(file.get()));
  if (::flock(file.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unexpected(message(kCacheInUse));
    return std::unexpected(failed("lock lease " + name));
  }
  // The lease gets its own copies of the folder handles, so it can outlive the caller's `root`.
  AgentCacheLease lease{std::move(file), TRY(root.try_clone())};
  TRY_VOID(seal_cache_identity(lease.root.base.get(), std::string(kKeySealPrefix) + name + "-", file_id));
  // The lock is on the inode, not the name. If the name now leads to another file, other users
  // would lock that one, so the name is opened again once the lock is held.
  UniqueFd again(::openat(lease.root.leases.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!again || TRY(cache_identity(again.get())) != file_id) return std::unexpected(message(kIdentityChanged));
  TRY_VOID(lease.root.validate());
  return lease;
}

std::string agent_cache_stamp_name(std::string_view key) { return std::string(key) + std::string(kStampName); }

std::optional<std::chrono::system_clock::time_point> agent_cache_last_used(int leases, std::string_view key,
                                                                           int folder) {
  struct stat st {};
  if (::fstatat(leases, agent_cache_stamp_name(key).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return mtime_of(st);
  if (::fstat(folder, &st) == 0) return mtime_of(st);
  return std::nullopt;
}

Expected<void, IoError> stamp_agent_cache(int leases, std::string_view key) {
  const std::string stamp = agent_cache_stamp_name(key);
  const std::string temporary =
      fmt::format("{}.{}.{}", stamp, ::getpid(), g_stamp_counter.fetch_add(1, std::memory_order_relaxed));
  // The new stamp is made under a name such as "<key>.last-used.4242.0" and then renamed over the
  // old one, so a reader finds either the old stamp or the new one.
  int fd = ::openat(leases, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(failed("create " + temporary));
  ::close(fd);
  constexpr int kAttempts = 4;
  // Ends by a return: on success, on the fourth failed rename, or when a folder in the way cannot
  // be moved. ENOENT from that move means the folder is already gone, so the rename is tried
  // again.
  for (int attempt = 1;; ++attempt) {
    if (::renameat(leases, temporary.c_str(), leases, stamp.c_str()) == 0) return {};
    int code = errno;
    if (attempt == kAttempts) {
      ::unlinkat(leases, temporary.c_str(), 0);
      return std::unexpected(failed("rename " + temporary, code));
    }
    // A folder in the stamp's place is moved aside; the next attempt can then take the name.
    struct stat st {};
    if (::fstatat(leases, stamp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const std::string aside = fmt::format("{}.folder{}", temporary, attempt);
      if (::renameat(leases, stamp.c_str(), leases, aside.c_str()) != 0 && errno != ENOENT) {
        int move_code = errno;
        ::unlinkat(leases, temporary.c_str(), 0);
        return std::unexpected(failed("move aside " + stamp, move_code));
      }
    }
  }
}

// Works depth first, since a folder must be empty before it can be removed. Links are not followed
// by the stat, so they are unlinked like files. The first failure stops the work and leaves the
// rest in place.
Expected<void, IoError> clear_agent_cache(int folder) {
  for (const std::string& name : TRY(names_in(folder))) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(failed("stat " + name));
    if (S_ISDIR(st.st_mode)) {
      auto child = TRY(open_dir_at(folder, name));
      TRY_VOID(clear_agent_cache(child.get()));
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(failed("remove " + name));
    } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
      return std::unexpected(failed("remove " + name));
    }
  }
  return {};
}

void prune_stale_agent_caches(const AgentCacheRoot& root, std::string_view key_in_use,
                              std::chrono::system_clock::time_point now) {
  auto names = names_in(root.base.get());
  if (!names) return;
  auto stale = [&](std::string_view key, int folder) {
    auto used = agent_cache_last_used(root.leases.get(), key, folder);
    // A time in the future or no known time counts as not stale, and so does an age of exactly
    // 2592000 seconds.
    return used && *used <= now && now - *used > kStaleAfter;
  };
  for (const std::string& key : *names) {
    if (key == key_in_use || !is_agent_cache_key(key)) continue;
    auto listed = open_dir_at(root.base.get(), key);
    if (!listed || !stale(key, listed->get())) continue;
    // The first staleness test ran without a lock. Once the exclusive lease is held, the folder is
    // opened and tested again, because another process may have used or replaced it in between.
    auto lease = agent_cache_lease(root, key, /*exclusive=*/true);
    if (!lease) continue;
    auto fresh = open_dir_at(lease->root.base.get(), key);
    if (!fresh || !same_agent_cache_dir(fresh->get(), listed->get()).value_or(false) || !stale(key, fresh->get()))
      continue;
    if (!clear_agent_cache(fresh->get())) continue;
    // The stamp goes only after the folder is gone. If it went first and the removal failed, the
    // age would come from the folder's own time, which the clearing has just renewed.
    if (::unlinkat(lease->root.base.get(), key.c_str(), AT_REMOVEDIR) == 0)
      ::unlinkat(lease->root.leases.get(), agent_cache_stamp_name(key).c_str(), 0);
  }
}

Expected<AdmittedCache, ShellError> agent_cache_at(const fs::path& workspace_root, const Context& context) {
  auto unavailable = [](std::string_view step, const IoError& error) {
    return std::unexpected(ShellError::cache_unavailable(fmt::format("{}: {}", step, error.display())));
  };
  auto refused = [](std::string_view text) { return std::unexpected(ShellError::cache_unavailable(std::string(text))); };

  auto base = agent_cache_base(context);
  if (!base) return refused("the OS reported no cache directory");
  auto root = agent_cache_root(*base, /*create=*/true);
  if (!root) return unavailable("opening the owned cache base", root.error());
  std::error_code ec;
  fs::path resolved_base = fs::canonical(*base, ec);
  if (ec) return unavailable("resolving the cache base", IoError{base->string(), ec.value()});
  UniqueFd resolved_fd(::open(resolved_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!resolved_fd) return unavailable("resolving the cache base", failed(resolved_base.string()));
  // The caller gets a path, not a handle, so the resolved path must lead to the very folder the
  // handles were checked on.
  auto same_base = same_agent_cache_dir(resolved_fd.get(), root->base.get());
  if (!same_base) return unavailable("checking the cache base", same_base.error());
  if (!*same_base) return refused("the cache base changed: refusing admission");

  const std::string key = agent_cache_key(workspace_root);
  // Taken before the folder is created, so a pruner cannot delete it between creation and use. If
  // a pruner holds the key at this moment, admission fails rather than waits.
  auto lease = agent_cache_lease(*root, key, /*exclusive=*/false);
  if (!lease) return unavailable("leasing the build cache", lease.error());
  if (::mkdirat(root->base.get(), key.c_str(), 0700) != 0 && errno != EEXIST)
    return unavailable("creating the build cache", failed(key));
  auto folder = open_dir_at(root->base.get(), key);
  if (!folder) return unavailable("opening the cache; links outside its base are refused", folder.error());
  if (auto stamped = stamp_agent_cache(root->leases.get(), key); !stamped)
    return unavailable("stamping the build cache", stamped.error());
  prune_stale_agent_caches(*root, key, context.now());

  fs::path resolved = fs::canonical(resolved_base / key, ec);
  if (ec) return unavailable("resolving the build cache", IoError{(resolved_base / key).string(), ec.value()});
  UniqueFd resolved_cache(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!resolved_cache) return unavailable("resolving the build cache", failed(resolved.string()));
  auto same = same_agent_cache_dir(resolved_cache.get(), folder->get());
  if (!same) return unavailable("checking the cache", same.error());
  // Had the key's name become a link to elsewhere, the resolved path would have another parent.
  const bool inside = resolved.parent_path() == resolved_base;
  if (!inside || !*same) return refused("cache resolves outside its owned directory: refusing admission");
  return AdmittedCache{std::move(resolved), std::move(*lease)};
}

}  // namespace velmoria::shell
