// The router configuration file and the member engine order: defaults, the file forms, bad files,
// refusals, no temporary left behind and concurrent writers.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/time_text.h"
#include "router_config/account_paths.h"
#include "router_config/member_engines.h"
#include "router_config/router_config.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::router_config {
namespace {

using testing::TempDir;

// The tests here run the router configuration's load and save, and the engine order's read_stored
// and write, on real files inside a temporary home folder made for each test. Both fixtures build
// a Context from a map environment pointing at that folder, so changing a variable in env_ moves
// or removes the resolved paths. Expected text is compared byte for byte where the written form
// matters, and by value where only the reading matters. The sorted listing from names_in makes a
// leftover temporary show up as an extra name.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class RouterConfigFile : public ::testing::Test {
 protected:
  // Resolved again on each call, so it follows later changes to env_.
  std::filesystem::path folder() const { return resolve_product_folder(context_).value(); }
  std::filesystem::path file() const { return folder() / kFileName; }
  // An output stream does not create missing folders, so the folder comes first. The unnamed
  // stream closes at the end of its statement, so the text is on disk before a following load.
  void store(std::string_view text) {
    std::filesystem::create_directories(folder());
    std::ofstream(file()) << text;
  }

  // Declaration order matters from here on: env_ is built from home_, and context_ from env_ and
  // clock_.
  TempDir home_{"velmoria-router-config"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  // The clock stands at 02:00:00.250 on 18 December 2026, which a saved record shows as
  // 02:00:00.25Z, without the trailing zero.
  std::shared_ptr<FakeClock> clock_ =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours(2) +
                                  std::chrono::milliseconds(250));
  Context context_{env_, clock_};
};

TEST_F(RouterConfigFile, NoFileReadsAsNoneAndLeavesTheFolder) {
  auto loaded = load(context_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  // Two layers are checked: the outer result says that reading worked, the empty optional inside
  // says that there was no record.
  EXPECT_EQ(*loaded, std::nullopt);
  // The test makes no folder itself, so it must come from load or from resolving the path.
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
  EXPECT_TRUE(names_in(folder()).empty());
}

TEST_F(RouterConfigFile, ARecordRoundTripsWithTheWriteTime) {
  // The choices are deliberately unsorted, one category is unknown, and the time is a text that
  // save has to replace.
  RouterConfig config{7, {{"code", ChoiceMode::Fallback}, {"cheap-and-fast", ChoiceMode::Primary}, {"not-a-category", ChoiceMode::Disabled}},
                      "given by the caller"};
  ASSERT_TRUE(save(context_, config));
  // Exact bytes: keys sorted, two-space indent, the unknown category kept and no newline at the
  // end.
  EXPECT_EQ(read_file(file()).value(),
            "{\n  \"version\": 7,\n  \"provider_choices\": {\n    \"cheap-and-fast\": \"primary\",\n"
            "    \"code\": \"fallback\",\n    \"not-a-category\": \"disabled\"\n  },\n"
            "  \"updated_utc\": \"2026-12-18T02:00:00.25Z\"\n}");
  auto loaded = load(context_);
  ASSERT_TRUE(loaded && *loaded);
  // The stored record carries the clock's time instead of the caller's text, so the expected value
  // takes it over before the comparison.
  config.updated_utc = "2026-12-18T02:00:00.25Z";
  EXPECT_EQ(**loaded, config);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"router-config.json"});

  // With no choices the member is still written, as an empty object on one line.
  ASSERT_TRUE(save(context_, RouterConfig{1, {}, ""}));
  EXPECT_EQ(read_file(file()).value(),
            "{\n  \"version\": 1,\n  \"provider_choices\": {},\n  \"updated_utc\": \"2026-12-18T02:00:00.25Z\"\n}");
}

TEST_F(RouterConfigFile, StoredFilesAreReadByTheRecordsRules) {
  struct Case {
    std::string text;
    std::optional<RouterConfig> read;  // none: a parse error
  };
  // Shared by the rows so that each differs in one point; the row that leaves it out shows that
  // the time is required.
  const std::string t = R"("updated_utc": "2026-01-01T00:00:00Z")";
  // Mode names are case-sensitive, unknown members are ignored, and the last of two equal keys
  // wins. Whitespace may follow the object, other text may not. The versions -1 and 4294967296
  // (2^32) lie just outside an unsigned 32-bit number. An empty file is a parse error, unlike a
  // missing one.
  const std::vector<Case> cases = {
      {R"({"version": 1, "provider_choices": {"code": "Primary"}, )" + t + "}", std::nullopt},
      {R"({"version": 1, "provider_choices": {}, "extra": [1], )" + t + "}", RouterConfig{1, {}, "2026-01-01T00:00:00Z"}},
      {R"({"version": 1, "provider_choices": {"code": "primary", "code": "disabled"}, )" + t + "}",
       RouterConfig{1, {{"code", ChoiceMode::Disabled}}, "2026-01-01T00:00:00Z"}},
      {R"({"version": 1, "provider_choices": {}, )" + t + "} trailing", std::nullopt},
      {R"({"version": 1, "provider_choices": {}, )" + t + "}\n  ", RouterConfig{1, {}, "2026-01-01T00:00:00Z"}},
      {R"({"version": -1, "provider_choices": {}, )" + t + "}", std::nullopt},
      {R"({"version": 4294967296, "provider_choices": {}, )" + t + "}", std::nullopt},
      {R"({"version": 1, "provider_choices": {}})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    store(c.text);
    auto loaded = load(context_);
    if (c.read) {
      ASSERT_TRUE(loaded) << loaded.error().display();
      EXPECT_EQ(*loaded, c.read);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind(), IpcError::Kind::Tenant);
      EXPECT_TRUE(loaded.error().display().starts_with("tenant error: router-config parse: ")) << loaded.error().display();
      EXPECT_EQ(read_file(file()).value(), c.text) << "an unreadable file stays as it was";
    }
  }
  // A write replaces even an unreadable file.
  store("{not json");
  ASSERT_TRUE(save(context_, RouterConfig{2, {}, "x"}));
  // The value must hold a record; an empty optional would mean that the file was gone.
  EXPECT_TRUE(load(context_).value());
}

TEST_F(RouterConfigFile, ConcurrentWritersLeaveOneWholeRecordAndNoTemporary) {
  constexpr int kWriters = 6, kWrites = 25;
  std::vector<std::jthread> writers;
  // Each thread takes its own copy of w because the loop goes on changing it while the threads
  // run.
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        // The version names its writer and round: writer 3 in round 7 saves 3007.
        RouterConfig config{static_cast<std::uint32_t>(w * 1000 + i), {{"code", ChoiceMode::Primary}}, ""};
        EXPECT_TRUE(save(context_, config));
      }
    });
  // Destroying a jthread joins it, so all 150 saves are finished before the file is read.
  writers.clear();
  auto loaded = load(context_);
  ASSERT_TRUE(loaded && *loaded);
  // Each writer saves in rising order, so the final save overall is some writer's round 24, for
  // example 5024 % 1000 = 24.
  EXPECT_EQ((*loaded)->version % 1000, static_cast<std::uint32_t>(kWrites - 1)) << "some writer's last record";
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"router-config.json"});
}

TEST_F(RouterConfigFile, NoAppDataFolderIsAnIoError) {
  // Both variables have to go, since either one can give the data folder. The test avoids
  // folder(), which would have no value to return.
  env_->unset("HOME");
  env_->unset("XDG_DATA_HOME");
  auto loaded = load(context_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display(), "io error: no app data dir");
  auto saved = save(context_, RouterConfig{1, {}, ""});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "io error: no app data dir");
}

// ---- the member engine order ----------------------------------------------------------------------

class EngineOrderFile : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return member_engines::path(context_).value(); }

  TempDir home_{"velmoria-engine-order"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  // The real clock will do here, because the engine order file holds no time.
  Context context_{env_, std::make_shared<SystemClock>()};
};

TEST_F(EngineOrderFile, SitsBesideTheClaudeRegistry) {
  EXPECT_EQ(claude_registry_path(context_).value(),
            resolve_member_config_folder(context_).value() / "claude_max_accounts.json");
  EXPECT_EQ(file(), resolve_member_config_folder(context_).value() / "member_engine_order.json");
  // The variable names the registry file, yet the engine order moves too: it takes that file's
  // folder and keeps its own name.
  env_->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", (home_ / "elsewhere/accounts.json").string());
  EXPECT_EQ(claude_registry_path(context_).value(), home_ / "elsewhere/accounts.json");
  EXPECT_EQ(file(), home_ / "elsewhere/member_engine_order.json");
  // An empty value counts as unset, so the path returns to the member config folder.
  env_->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", "");
  EXPECT_EQ(file(), resolve_member_config_folder(context_).value() / "member_engine_order.json");
}

TEST_F(EngineOrderFile, OnlyTheExactReversedOrderReadsAsReversed) {
  const member_engines::EngineOrder reversed{"openai-codex", "claude-max"};
  const auto fallback = member_engines::default_order();
  EXPECT_EQ(member_engines::read_stored(file()).value(), fallback) << "no file";
  struct Case {
    std::string text;
    member_engines::EngineOrder order;
  };
  // Names, case, count and order must all match. A doubled engines key gives the default even
  // though its second list is the reversed one, while the router configuration accepts the last
  // duplicate.
  const std::vector<Case> cases = {
      {R"({"engines": ["openai-codex", "claude-max"]})", reversed},
      {R"({"engines": ["openai-codex", "claude-max"], "note": 1})", reversed},
      {R"({"engines": ["openai-codex", "claude-max"]}   )", reversed},
      {R"({"engines": ["claude-max", "openai-codex"]})", fallback},
      {R"({"engines": ["openai-codex"]})", fallback},
      {R"({"engines": ["openai-codex", "claude-max", "gemini"]})", fallback},
      {R"({"engines": ["OpenAI-codex", "claude-max"]})", fallback},
      {R"({"engines": ["openai-codex", 1]})", fallback},
      {R"({"engines": []})", fallback},
      {R"({"engines": ["x"], "engines": ["openai-codex", "claude-max"]})", fallback},  // given twice
      {R"({"engines": ["openai-codex", "claude-max"]} x)", fallback},
      {R"({"order": ["openai-codex", "claude-max"]})", fallback},
      {"not json", fallback},
  };
  std::filesystem::create_directories(file().parent_path());
  for (const auto& c : cases) {
    std::ofstream(file()) << c.text;
    // Taking the value on each row also shows that broken text yields an order and not an error.
    EXPECT_EQ(member_engines::read_stored(file()).value(), c.order) << c.text;
  }
}

TEST_F(EngineOrderFile, WritesOnlyTheTwoProvidersEachOnce) {
  // The reversed order is stored first on purpose: a lost or damaged file reads as the default, so
  // only this order can show below that a refused write left the file alone.
  auto written = member_engines::write(file(), {"openai-codex", "claude-max"});
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, (member_engines::EngineOrder{"openai-codex", "claude-max"}));
  EXPECT_EQ(read_file(file()).value(), "{\n  \"engines\": [\n    \"openai-codex\",\n    \"claude-max\"\n  ]\n}");

  // In turn: a repeat, a third name, an empty list, wrong case, one name missing and an unknown
  // name.
  const std::vector<std::vector<std::string>> refused = {
      {"claude-max", "claude-max"}, {"claude-max", "openai-codex", "gemini"}, {}, {"Claude-max", "openai-codex"},
      {"claude-max"}, {"claude-max", "unknown"}};
  for (const auto& engines : refused) {
    auto answer = member_engines::write(file(), engines);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), "shell error: An engine order lists claude-max and openai-codex, each once.");
    EXPECT_EQ(member_engines::read_stored(file()).value(), (member_engines::EngineOrder{"openai-codex", "claude-max"}));
  }
  ASSERT_TRUE(member_engines::write(file(), {"claude-max", "openai-codex"}));
  // The bytes are compared because read_stored would give the default for a missing file as well.
  EXPECT_EQ(read_file(file()).value(), "{\n  \"engines\": [\n    \"claude-max\",\n    \"openai-codex\"\n  ]\n}");
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"member_engine_order.json"});
}

}  // namespace
}  // namespace velmoria::router_config
