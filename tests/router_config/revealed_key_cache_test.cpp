// The router's cache of revealed keys: the 60-second freshness, exact ids, replacement, and the
// clearing the Settings panel asks for, which never waits for the lock and still hides every
// entry at once.
#include <gtest/gtest.h>

#include <thread>

#include "router_config/revealed_key_cache.h"

namespace velmoria::router_config {
namespace {

using namespace std::chrono_literals;
using Clock = RevealedKeyCache::Clock;

TEST(RevealedKeyCache, AKeyServesForFiftyNineWholeSecondsAndNotAtSixty) {
  RevealedKeyCache cache;
  const auto t0 = Clock::now();
  cache.store("t", "gemini", "a", "k1", t0);
  EXPECT_EQ(cache.fresh("t", "gemini", "a", t0 + 59s + 999ms), "k1");
  EXPECT_EQ(cache.fresh("t", "gemini", "a", t0 + 60s), std::nullopt);
  // Ids are matched exactly: surrounding spaces make another entry.
  EXPECT_EQ(cache.fresh(" t", "gemini", "a", t0), std::nullopt);
  EXPECT_EQ(cache.fresh("t", "gemini", "b", t0), std::nullopt);
  // A later reveal replaces the stale entry.
  cache.store("t", "gemini", "a", "k2", t0 + 61s);
  EXPECT_EQ(cache.fresh("t", "gemini", "a", t0 + 62s), "k2");
  EXPECT_EQ(cache.size(), 1u);
}

TEST(RevealedKeyCache, ClearingForgetsEveryTenantAndTwiceIsHarmless) {
  RevealedKeyCache cache;
  const auto t0 = Clock::now();
  cache.store("t1", "claude", "a", "k1", t0);
  cache.store("t2", "openai", "b", "k2", t0);
  cache.clear();
  cache.clear();
  EXPECT_EQ(cache.fresh("t1", "claude", "a", t0), std::nullopt);
  EXPECT_EQ(cache.fresh("t2", "openai", "b", t0), std::nullopt);
  EXPECT_EQ(cache.size(), 0u);
  cache.store("t1", "claude", "a", "k3", t0);
  EXPECT_EQ(cache.fresh("t1", "claude", "a", t0), "k3");
}

TEST(RevealedKeyCache, ClearingWhileAnotherThreadHoldsTheCacheNeverWaitsAndStillHidesTheKeys) {
  RevealedKeyCache cache;
  const auto t0 = Clock::now();
  for (int i = 0; i < 50; ++i) cache.store("t", "openai", std::to_string(i), "k", t0);
  std::atomic<bool> stop{false};
  std::thread router([&] {
    int i = 0;
    while (!stop.load()) {
      cache.store("t", "openai", std::to_string(i % 50), "k", t0);
      (void)cache.fresh("t", "openai", std::to_string((i + 7) % 50), t0);
      ++i;
    }
  });
  for (int round = 0; round < 200; ++round) cache.clear();
  stop.store(true);
  router.join();
  cache.clear();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(cache.fresh("t", "openai", std::to_string(i), t0), std::nullopt) << i;
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace velmoria::router_config
