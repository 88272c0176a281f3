// The build-cache store on a scratch cache folder: keys, seals, leases, stamps, pruning, clearing.
#include "shell/sandbox/agent_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The error's text, or a note that there was none (so a check of it fails instead of crashing).
template <class T, class E>
std::string refusal(const Expected<T, E>& result) {
  return result ? std::string("(no error)") : result.error().display();
}

UniqueFd open_dir(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = whole.count();
  times[0].tv_nsec = times[1].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count();
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class AgentCacheTest : public ::testing::Test {
 protected:
  fs::path base() const { return *agent_cache_base(context_); }
  AgentCacheRoot root() {
    auto r = agent_cache_root(base(), true);
    EXPECT_TRUE(r) << r.error().display();
    return std::move(*r);
  }
  // A cache folder with one file, last used at `when`.
  fs::path cache_used_at(const std::string& key, std::chrono::system_clock::time_point when) {
    fs::create_directories(base() / key / "npm");
    std::ofstream(base() / key / "npm" / "blob") << "cached";
    const fs::path stamp = base() / std::string(kLeasesFolder) / agent_cache_stamp_name(key);
    fs::create_directories(stamp.parent_path());
    std::ofstream{stamp};
    set_mtime(stamp, when);
    // What a command may leave in its own cache is no stamp.
    std::ofstream(base() / key / ".last-used");
    set_mtime(base() / key / ".last-used", std::chrono::system_clock::now() + 24h);
    return base() / key;
  }

  ::velmoria::testing::TempDir home_{"velmoria-agent-cache"};
  std::shared_ptr<MapEnvironment> env_ = ::velmoria::testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
};

TEST_F(AgentCacheTest, KeysAndTheBaseFolder) {
  EXPECT_EQ(base(), home_ / "cache" / "Velmoria" / "agent-jail");  // untagged on every channel
  env_->unset("XDG_CACHE_HOME");
  env_->unset("HOME");
  EXPECT_FALSE(agent_cache_base(context_));

  const std::string key = agent_cache_key("/home/ada/project");
  EXPECT_EQ(key.size(), 16u);
  EXPECT_TRUE(is_agent_cache_key(key));
  EXPECT_EQ(key, agent_cache_key("/home/ada/project"));                // stable
  EXPECT_NE(key, agent_cache_key("/home/ada/link-to-project"));        // another path, another key
  EXPECT_EQ(agent_cache_key("/"), "8a5edab282632443");                  // SHA-256("/") begins so
  for (std::string_view name : {"0123456789abcdeF", "0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""})
    EXPECT_FALSE(is_agent_cache_key(name)) << name;
  EXPECT_TRUE(is_agent_cache_key("0123456789abcdef"));
}

TEST_F(AgentCacheTest, TheProductFolderIsTheMembersAlone) {
  const fs::path product = base().parent_path();
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  // Made private, and narrowed when an older start left it open to others.
  root();
  EXPECT_EQ(fs::status(product).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(base()).permissions(), fs::perms::owner_all);
  fs::permissions(product, open);
  root();
  EXPECT_EQ(fs::status(product).permissions(), fs::perms::owner_all);
}

TEST_F(AgentCacheTest, RootMakesItsFoldersAndSealsAndRefusesSwaps) {
  EXPECT_FALSE(agent_cache_root(base(), false));  // nothing is created without the flag
  EXPECT_FALSE(fs::exists(base()));
  EXPECT_THAT(refusal(agent_cache_root(home_ / "cache" / "Other" / "agent-jail", true)),
              "not an agent cache base");

  AgentCacheRoot made = root();
  const std::string base_id = cache_identity(made.base.get()).value();
  const std::string leases_id = cache_identity(made.leases.get()).value();
  EXPECT_TRUE(fs::is_regular_file(base() / (".lease-namespace-" + leases_id)));
  EXPECT_TRUE(fs::is_regular_file(base() / ".velmoria-agent-cache-leases" / (".cache-base-" + base_id)));
  EXPECT_TRUE(made.validate());
  EXPECT_TRUE(agent_cache_root(base(), false));  // opens again as it is

  // A seal swapped for a link of the same name is no seal.
  const fs::path seal = base() / (".lease-namespace-" + leases_id);
  fs::remove(seal);
  fs::create_symlink(home_ / "anything", seal);
  EXPECT_EQ(refusal(made.validate()), std::string(kIdentityChanged));
  EXPECT_EQ(refusal(agent_cache_root(base(), true)), std::string(kIdentityChanged));
  fs::remove(seal);
  std::ofstream(seal) << "";
  EXPECT_TRUE(made.validate());

  // A fresh leases folder in place of the old one: every later admission refuses.
  fs::rename(base() / ".velmoria-agent-cache-leases", home_ / "old-leases");
  fs::create_directory(base() / ".velmoria-agent-cache-leases");
  EXPECT_EQ(refusal(made.validate()), std::string(kIdentityChanged));
  EXPECT_EQ(refusal(agent_cache_root(base(), true)), std::string(kIdentityChanged));
}

TEST_F(AgentCacheTest, LeasesShareExcludeAndFollowTheirLeaseFile) {
  AgentCacheRoot made = root();
  const std::string key = "00000000000000aa";
  EXPECT_EQ(refusal(agent_cache_lease(made, "not-a-key", false)), "not a cache key");
  {
    auto first = agent_cache_lease(made, key, false);
    auto second = agent_cache_lease(made, key, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(refusal(agent_cache_lease(made, key, true)), std::string(kCacheInUse));
  }
  {
    // A clone holds the lease on after the original is gone, and lets it go with itself.
    auto original = agent_cache_lease(made, key, false);
    ASSERT_TRUE(original) << original.error().display();
    auto clone = original->try_clone();
    ASSERT_TRUE(clone) << clone.error().display();
    original = std::unexpected(IoError{"dropped", 0});
    EXPECT_EQ(refusal(agent_cache_lease(made, key, true)), std::string(kCacheInUse));
    clone = std::unexpected(IoError{"dropped", 0});
    EXPECT_TRUE(agent_cache_lease(made, key, true));
  }
  {
    auto exclusive = agent_cache_lease(made, key, true);
    ASSERT_TRUE(exclusive) << exclusive.error().display();
    EXPECT_EQ(refusal(agent_cache_lease(made, key, false)), std::string(kCacheInUse));
  }
  // The key's lease file replaced by another file (a new inode): refused from then on.
  const fs::path lease_file = base() / ".velmoria-agent-cache-leases" / key;
  std::ofstream(home_ / "new-lease") << "";  // made while the old one exists: another inode
  fs::rename(home_ / "new-lease", lease_file);
  EXPECT_EQ(refusal(agent_cache_lease(made, key, false)), std::string(kIdentityChanged));
  // A link in its place is never followed.
  fs::remove(lease_file);
  fs::create_symlink(home_ / "elsewhere", lease_file);
  EXPECT_FALSE(agent_cache_lease(made, key, false));
  EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
}

TEST_F(AgentCacheTest, StampMovesAFolderAsideAndLastUseFallsBackToTheFolder) {
  // The stamp lies in the leases folder, beside the cache; the cache's own ".last-used" (a command
  // may write it) is no stamp.
  const std::string key = "00000000000000aa";
  const fs::path leases = home_ / "leases";
  const fs::path stamp = leases / agent_cache_stamp_name(key);
  fs::create_directories(stamp / "inside");
  fs::create_directories(home_ / "c");
  UniqueFd leases_fd = open_dir(leases);
  UniqueFd folder = open_dir(home_ / "c");
  ASSERT_TRUE(stamp_agent_cache(leases_fd.get(), key));
  EXPECT_TRUE(fs::is_regular_file(stamp));
  int moved = 0;
  for (const auto& entry : fs::directory_iterator(leases)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(agent_cache_stamp_name(key) + ".") && name.ends_with(".folder1")) {
      ++moved;
      EXPECT_TRUE(fs::is_directory(entry.path() / "inside"));
    }
  }
  EXPECT_EQ(moved, 1);

  const auto past = std::chrono::system_clock::now() - 40 * 24h;
  set_mtime(stamp, past);
  std::ofstream(home_ / "c" / ".last-used");
  set_mtime(home_ / "c" / ".last-used", past + 39 * 24h);
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*agent_cache_last_used(leases_fd.get(), key, folder.get())),
            std::chrono::floor<std::chrono::seconds>(past));
  fs::remove(stamp);
  fs::create_symlink(home_ / "c", stamp);  // a link is not a stamp
  set_mtime(home_ / "c", past - 24h);
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*agent_cache_last_used(leases_fd.get(), key, folder.get())),
            std::chrono::floor<std::chrono::seconds>(past - 24h));
}

TEST_F(AgentCacheTest, PruneDeletesOnlyStaleUnleasedCaches) {
  AgentCacheRoot made = root();
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const fs::path exactly = cache_used_at("000000000000000a", now - kStaleAfter);
  const fs::path older = cache_used_at("000000000000000b", now - kStaleAfter - 1s);
  const fs::path leased = cache_used_at("000000000000000c", now - 90 * 24h);
  const fs::path in_use = cache_used_at("000000000000000d", now - 90 * 24h);
  const fs::path future = cache_used_at("000000000000000e", now + 24h);
  const fs::path upper = cache_used_at("000000000000000F", now - 90 * 24h);
  // A link named like a key, to a stale folder outside: neither followed nor removed.
  fs::create_directories(home_ / "outside");
  std::ofstream(home_ / "outside" / "keep") << "mine";
  set_mtime(home_ / "outside", now - 90 * 24h);
  fs::create_symlink(home_ / "outside", base() / "0000000000000001");

  auto lease = agent_cache_lease(made, "000000000000000c", false);
  ASSERT_TRUE(lease);
  prune_stale_agent_caches(made, "000000000000000d", now);
  EXPECT_TRUE(fs::exists(exactly));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(leased / "npm" / "blob"));
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_TRUE(fs::exists(future));
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_TRUE(fs::is_symlink(base() / "0000000000000001"));
  EXPECT_TRUE(fs::exists(home_ / "outside" / "keep"));
  // The lease file and the key's seal outlive the cache.
  EXPECT_TRUE(fs::exists(base() / ".velmoria-agent-cache-leases" / "000000000000000b"));
}

TEST_F(AgentCacheTest, ClearRemovesLinksNotTheirTargets) {
  fs::create_directories(home_ / "target");
  std::ofstream(home_ / "target" / "precious") << "keep";
  fs::create_directories(home_ / "c" / "deep" / "er");
  std::ofstream(home_ / "c" / "deep" / "er" / "f") << "x";
  fs::create_directory_symlink(home_ / "target", home_ / "c" / "link");
  fs::create_directory_symlink(home_ / "target", home_ / "c" / "deep" / "link");
  UniqueFd folder = open_dir(home_ / "c");
  ASSERT_TRUE(clear_agent_cache(folder.get()));
  EXPECT_TRUE(fs::is_directory(home_ / "c"));
  EXPECT_TRUE(fs::is_empty(home_ / "c"));
  EXPECT_TRUE(fs::exists(home_ / "target" / "precious"));
}

TEST_F(AgentCacheTest, AdmissionLeasesAStampedResolvedFolder) {
  const fs::path workspace = home_ / "project";
  auto admitted = agent_cache_at(workspace, context_);
  ASSERT_TRUE(admitted) << admitted.error().display();
  EXPECT_EQ(admitted->folder, fs::canonical(base()) / agent_cache_key(workspace));
  EXPECT_TRUE(fs::is_regular_file(base() / std::string(kLeasesFolder) / agent_cache_stamp_name(agent_cache_key(workspace))));
  EXPECT_FALSE(fs::exists(admitted->folder / ".last-used")) << "nothing of the stamp is in the command's reach";
  // Held shared: a second command of the workspace is admitted, a deleter is not.
  auto again = agent_cache_at(workspace, context_);
  ASSERT_TRUE(again) << again.error().display();
  AgentCacheRoot made = root();
  EXPECT_EQ(refusal(agent_cache_lease(made, agent_cache_key(workspace), true)), std::string(kCacheInUse));

  // The cache folder swapped for a link to a folder outside the base.
  const std::string other_key = agent_cache_key(home_ / "other");
  fs::create_directories(home_ / "outside");
  fs::create_directory_symlink(home_ / "outside", base() / other_key);
  auto refused = agent_cache_at(home_ / "other", context_);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().display(),
              ::testing::StartsWith("agent cache directory unavailable: opening the cache; links outside its base are refused: "));
  EXPECT_TRUE(fs::is_empty(home_ / "outside"));

  env_->unset("XDG_CACHE_HOME");
  env_->unset("HOME");
  EXPECT_EQ(refusal(agent_cache_at(workspace, context_)),
            "agent cache directory unavailable: the OS reported no cache directory");
}

}  // namespace
}  // namespace velmoria::shell
