#include "router_invoke/health_store.h"

#include <gtest/gtest.h>

#include <set>

#include "core/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using H = AccountHealth;

TEST(AccountHealth, CorruptFormsReadAsEmptyWithOneLogLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  std::vector<Case> cases = {
      {"empty file", "", "invalid JSON at line 1 column 1"},
      {"trailing text", "{\"statuses\": {}}\nx", "invalid JSON at line 2 column 1"},
      {"unknown word", R"({"statuses": {"a": "healthy"}})", "unknown health for account \"a\""},
      {"word not a string", R"({"statuses": {"a": 1}})", "unknown health for account \"a\""},
      {"statuses a list", R"({"statuses": []})", "invalid type for `statuses`"},
      {"statuses null", R"({"statuses": null})", "invalid type for `statuses`"},
      {"statuses twice", R"({"statuses": {}, "statuses": {}})", "duplicate field `statuses`"},
      {"account twice", R"({"statuses": {"a": "capped", "a": "capped"}})", "duplicate account \"a\""},
      {"top-level list", "[]", "the store is not a JSON object"},
      {"token not quoted", "{\"statuses\": sk-live-token}", "invalid JSON at line 1 column 14"},
  };
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.text).has_value());
    testing::LogCapture log;
    HealthStore store = HealthStore::load(path);
    EXPECT_TRUE(store.statuses.empty()) << c.name;
    EXPECT_TRUE(store.loaded_from_corrupt_file) << c.name;
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind("claude_account_health: store at " + path.string() + " is corrupt (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.name << ": " << lines[0];
    EXPECT_EQ(lines[0].find("sk-live"), std::string::npos) << c.name;
    EXPECT_TRUE(lines[0].ends_with("); treating as empty")) << lines[0];
    EXPECT_EQ(*read_file(path), c.text) << c.name;
  }

  // Bytes that are not UTF-8 are an unreadable file, not a corrupt store: empty, and nothing logged.
  ASSERT_TRUE(write_file_atomic(path, "{\"statuses\": {\"\xff\": \"capped\"}}").has_value());
  testing::LogCapture log;
  HealthStore store = HealthStore::load(path);
  EXPECT_TRUE(store.statuses.empty());
  EXPECT_FALSE(store.loaded_from_corrupt_file);
  EXPECT_TRUE(log.all().empty());
}

TEST(AccountHealth, ReadsAndWritesTheStoreFormat) {
  TempDir dir;
  fs::path path = dir / "h" / "claude_account_health.json";
  {
    testing::LogCapture log;
    HealthStore missing = HealthStore::load(path);
    EXPECT_TRUE(missing.statuses.empty());
    EXPECT_FALSE(missing.loaded_from_corrupt_file);
    EXPECT_TRUE(log.all().empty());
  }
  ASSERT_TRUE(ensure_private_folder(path.parent_path()).has_value());
  for (std::string text : {"{}", R"({"statuses": {}})"}) {
    ASSERT_TRUE(write_file_atomic(path, text).has_value());
    HealthStore store = HealthStore::load(path);
    EXPECT_TRUE(store.statuses.empty()) << text;
    EXPECT_FALSE(store.loaded_from_corrupt_file) << text;
  }
  EXPECT_EQ(HealthStore{}.serialize(), "{\n  \"statuses\": {}\n}");
  ASSERT_TRUE(write_file_atomic(path, R"({"other": 1, "statuses": {"b": "capped", "a": "needs_reauth"}})").has_value());
  HealthStore store = HealthStore::load(path);
  EXPECT_EQ(store.statuses, (std::map<std::string, H>{{"a", H::needs_reauth}, {"b", H::capped}}));
  ASSERT_TRUE(store.save(path).has_value());
  EXPECT_EQ(*read_file(path), "{\n  \"statuses\": {\n    \"a\": \"needs_reauth\",\n    \"b\": \"capped\"\n  }\n}");
}

TEST(AccountHealth, ObservationsAndSignInChecks) {
  struct Case {
    const char* name;
    std::map<std::string, H> before;
    std::vector<HealthObservation> observations;
    bool changed;
    std::map<std::string, H> after;
  };
  std::vector<Case> cases = {
      {"capped again", {{"a", H::capped}}, {{"a", H::capped}}, false, {{"a", H::capped}}},
      {"success without entry", {}, {{"a", std::nullopt}}, false, {}},
      {"success clears", {{"a", H::capped}}, {{"a", std::nullopt}}, true, {}},
      {"overwrite", {{"a", H::capped}}, {{"a", H::needs_reauth}}, true, {{"a", H::needs_reauth}}},
      {"in order", {}, {{"a", H::capped}, {"a", std::nullopt}}, true, {}},
  };
  for (const auto& c : cases) {
    HealthStore store;
    store.statuses = c.before;
    EXPECT_EQ(store.apply_observations(c.observations), c.changed) << c.name;
    EXPECT_EQ(store.statuses, c.after) << c.name;
  }
  struct Fold {
    std::optional<H> before;
    bool signed_in;
    bool changed;
    std::optional<H> after;
  };
  std::vector<Fold> folds = {
      {H::needs_reauth, true, true, std::nullopt}, {H::capped, true, false, H::capped},
      {std::nullopt, true, false, std::nullopt},   {H::capped, false, true, H::needs_reauth},
      {H::needs_reauth, false, false, H::needs_reauth}, {std::nullopt, false, true, H::needs_reauth},
  };
  for (const auto& f : folds) {
    HealthStore store;
    if (f.before) store.statuses["a"] = *f.before;
    EXPECT_EQ(reconcile_health_from_auth_status(store, "a", f.signed_in), f.changed);
    EXPECT_EQ(store.get("a"), f.after);
  }
}

TEST(AccountHealth, LockedChangeReplacesACorruptStoreAndWritesOnlyOnChange) {
  using namespace std::chrono_literals;
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  ASSERT_TRUE(write_file_atomic(path, "{broken").has_value());
  auto unchanged = change_health(path, [](HealthStore& s) { return s.apply_observations({{"a", std::nullopt}}); });
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_FALSE(*unchanged);
  EXPECT_EQ(*read_file(path), "{broken");

  auto changed = change_health(path, [](HealthStore& s) { s.mark("a"); return true; });
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  EXPECT_TRUE(*changed);
  EXPECT_EQ(HealthStore::load(path).get("a"), H::needs_reauth);
  // Replaced in place: nothing but the store and its lock is left beside it.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"claude_account_health.json", "claude_account_health.json.lock"}));

  auto held = HealthLock::acquire(path);
  ASSERT_TRUE(held.has_value());
  auto busy = HealthLock::acquire(path, 50ms);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind, AccountError::Kind::timed_out);
  EXPECT_EQ(busy.error().message, "timed out waiting for account-health lock " + path.string() + ".lock");
  auto blocked = change_health(path, [](HealthStore&) { return true; }, 20ms);
  EXPECT_FALSE(blocked.has_value());
}

}  // namespace
}  // namespace velmoria::accounts
