// The footprint cap and the jail share one store of build caches and one lease scheme.
#include <gtest/gtest.h>

#include <fstream>

#include "reliability/footprint.h"
#include "shell/sandbox/agent_cache.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::reliability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AgentCacheCap : public ::testing::Test {
 protected:
  // A cache the jail admitted for `workspace`, aged to `idle` since its last use.
  fs::path admitted(const std::string& workspace, std::chrono::minutes idle) {
    auto cache = shell::agent_cache_at(home_ / workspace, context_);
    EXPECT_TRUE(cache) << cache.error().display();
    std::ofstream(cache->folder / "blob") << std::string(1000, 'x');
    const fs::path stamp = cache->folder.parent_path() / std::string(shell::kLeasesFolder) /
                           shell::agent_cache_stamp_name(cache->folder.filename().string());
    fs::last_write_time(stamp, fs::file_time_type::clock::now() - idle);
    return cache->folder;
  }

  testing::TempDir home_{"velmoria-cap"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
};

TEST_F(AgentCacheCap, EvictsIdleCachesTheJailMadeOldestFirstUntilUnderTheCap) {
  EXPECT_EQ(agent_cache_base(context_), shell::agent_cache_base(context_));
  const fs::path oldest = admitted("a", 300min);
  const fs::path older = admitted("b", 200min);
  const fs::path recent = admitted("c", 30min);
  // Three caches of about 1000 bytes; a cap of 1500 needs two gone, but the recent one stays.
  auto report = cap_agent_caches(agent_cache_base(context_), 1500, context_.now());
  EXPECT_EQ(report.files_removed, 2u);
  EXPECT_GE(report.bytes_freed, 2000u);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(recent / "blob"));
}

TEST_F(AgentCacheCap, ACacheInUseIsSkippedAndASwappedStoreIsLeftAlone) {
  const fs::path idle = admitted("a", 300min);
  {
    // A running command of that workspace holds the shared lease.
    auto running = shell::agent_cache_at(home_ / "a", context_);
    ASSERT_TRUE(running);
    fs::last_write_time(running->folder.parent_path() / std::string(shell::kLeasesFolder) /
                            shell::agent_cache_stamp_name(running->folder.filename().string()),
                        fs::file_time_type::clock::now() - 300min);
    EXPECT_EQ(cap_agent_caches(agent_cache_base(context_), 0, context_.now()).files_removed, 0u);
    EXPECT_TRUE(fs::exists(idle / "blob"));
  }
  // The leases folder replaced: the seals no longer match and nothing is deleted.
  const fs::path base = *agent_cache_base(context_);
  fs::rename(base / ".velmoria-agent-cache-leases", home_ / "old-leases");
  fs::create_directory(base / ".velmoria-agent-cache-leases");
  EXPECT_EQ(cap_agent_caches(base, 0, context_.now()).files_removed, 0u);
  EXPECT_TRUE(fs::exists(idle / "blob"));
}

}  // namespace
}  // namespace velmoria::reliability
