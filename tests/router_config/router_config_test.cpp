// The router configuration file: its form, what reads back, what is refused, and whole-file
// replacement under concurrent writers.
#include "router_config/router_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/atomic_file.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::router_config {
namespace {

using namespace std::chrono_literals;

// Gives each test a home folder of its own and the file under it as raw text, so that a test can
// plant bytes the writer would not produce and see exactly what a save left.
class RouterConfigFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return config_path(context_).value(); }
  void write_raw(std::string_view text) const { std::ofstream(path(), std::ios::binary) << text; }
  std::string read_raw() const { return read_file(path()).value(); }
  // The iteration order is unspecified; the tests compare with lists of at most one name, so no
  // sorting is needed.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path().parent_path())) names.push_back(e.path().filename());
    return names;
  }

  // Must stay ahead of context_, whose initializer reads home_.path(); members are built in
  // declaration order.
  testing::TempDir home_{"router-config"};
  Context context_{testing::home_environment(home_.path()), std::make_shared<SystemClock>()};
  const std::chrono::system_clock::time_point noon_ = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 12h;
};

TEST_F(RouterConfigFile, AFreshMachineHasNoneAndKeepsTheFolder) {
  // There are two layers: the outer value says the load worked, the inner one whether a file was
  // there, so a missing file is no error.
  auto loaded = load_router_config(context_);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(path().parent_path()));
  EXPECT_TRUE(folder_entries().empty());
}

TEST_F(RouterConfigFile, ASavedRecordReadsBackStampedAndInItsFileForm) {
  // The choices are given as vision, code, my-own and come out sorted by name, and the caller's
  // updated_utc is replaced by the stamp of the save.
  RouterConfig config{3, {{"vision", ChoiceMode::Disabled}, {"code", ChoiceMode::Fallback}, {"my-own", ChoiceMode::Primary}},
                      "whatever the caller said"};
  // The extra 250 ms show the form of the fraction: .25 without a trailing zero, and no fraction
  // at all for the whole second saved further down.
  ASSERT_TRUE(save_router_config(context_, config, noon_ + 250ms).has_value());
  EXPECT_EQ(read_raw(),
            "{\n  \"version\": 3,\n  \"provider_choices\": {\n    \"code\": \"fallback\",\n    \"my-own\": \"primary\",\n"
            "    \"vision\": \"disabled\"\n  },\n  \"updated_utc\": \"2026-12-18T12:00:00.25Z\"\n}");
  auto loaded = load_router_config(context_);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  config.updated_utc = "2026-12-18T12:00:00.25Z";
  EXPECT_EQ(**loaded, config);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"router-config.json"});  // no temporary left

  ASSERT_TRUE(save_router_config(context_, RouterConfig{1, {}, ""}, noon_).has_value());
  EXPECT_EQ(read_raw(), "{\n  \"version\": 1,\n  \"provider_choices\": {},\n  \"updated_utc\": \"2026-12-18T12:00:00Z\"\n}");
}

TEST_F(RouterConfigFile, StoredFilesAreReadByTheRecordsRules) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: reads
  };
  // Strictness differs by level: an unknown top-level key and a repeated choice are accepted,
  // while a wrong variant, a missing member or a version outside 0 to 4294967295 fails the load.
  const std::vector<Case> cases{
      {"extra top-level key", R"({"version":1,"provider_choices":{},"updated_utc":"x","theme":"dark"})", ""},
      {"repeated choice keeps the last", R"({"version":1,"provider_choices":{"code":"primary","code":"disabled"},"updated_utc":"x"})", ""},
      {"capitalised choice", R"({"version":1,"provider_choices":{"code":"Primary"},"updated_utc":"x"})",
       "router-config parse: field `provider_choices`: unknown variant `Primary`, expected one of `primary`, `fallback`, `disabled`"},
      {"no updated_utc", R"({"version":1,"provider_choices":{}})", "router-config parse: missing field `updated_utc`"},
      {"negative version", R"({"version":-1,"provider_choices":{},"updated_utc":"x"})", "router-config parse: field `version`"},
      {"version past u32", R"({"version":4294967296,"provider_choices":{},"updated_utc":"x"})", "router-config parse: field `version`"},
      {"text after the record", R"({"version":1,"provider_choices":{},"updated_utc":"x"} x)", "router-config parse: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw(c.text);
    auto loaded = load_router_config(context_);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
      ASSERT_TRUE(loaded->has_value());
      // The row is picked by its name, so renaming it in the table would silently drop this check.
      if (c.name == "repeated choice keeps the last") {
        EXPECT_EQ((*loaded)->provider_choices.at("code"), ChoiceMode::Disabled);
      }
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), IpcError::Kind::Tenant);
    EXPECT_THAT(loaded.error().without_kind_prefix(), ::testing::StartsWith(c.error));
    EXPECT_EQ(read_raw(), c.text);  // an unreadable file is left alone
  }
  // A write replaces an unreadable file, and drops keys the record does not know.
  write_raw(R"({"version":1,"provider_choices":{"code":"Primary"},"updated_utc":"x","theme":"dark"})");
  // The save succeeds over a file that load refuses, so a damaged file does not block new choices.
  ASSERT_TRUE(save_router_config(context_, RouterConfig{2, {{"code", ChoiceMode::Primary}}, ""}, noon_).has_value());
  EXPECT_EQ(read_raw().find("theme"), std::string::npos);
  EXPECT_TRUE(load_router_config(context_).has_value());
}

TEST_F(RouterConfigFile, ConcurrentWritersNeverLeaveAPartialFile) {
  // A file must exist before the reader starts, because the reader counts a missing file as
  // unreadable too.
  ASSERT_TRUE(save_router_config(context_, RouterConfig{0, {}, ""}, noon_).has_value());
  std::atomic<bool> done{false};
  std::atomic<int> unreadable{0};
  std::thread reader([&] {
    while (!done.load()) {
      auto loaded = load_router_config(context_);
      if (!loaded || !loaded->has_value()) ++unreadable;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 6; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        std::map<std::string, ChoiceMode> choices;
        // Gives 1 to 12 entries, so file lengths keep changing: w = 1 and i = 4 make 11 and thus
        // 12 entries, and that writer's next save makes 0 and thus one. A rewrite in place could
        // then show as cut or mixed text.
        for (int k = 0; k <= (w * 7 + i) % 12; ++k) choices["category-" + std::to_string(k)] = ChoiceMode::Fallback;
        EXPECT_TRUE(save_router_config(context_, RouterConfig{static_cast<std::uint32_t>(w), choices, ""}, noon_));
      }
    });
  // The writers finish first and the reader stops after them, so loads can overlap the saves to
  // the end.
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(unreadable.load(), 0);
  // After 241 saves no temporary file remains.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"router-config.json"});
}

}  // namespace
}  // namespace velmoria::router_config
