#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "support/temp_dir.h"
#include "whatsapp/paths.h"
#include "whatsapp/port_file.h"
#include "whatsapp/saved_state.h"

namespace velmoria::whatsapp {
namespace {

using testing::TempDir;

TEST(WhatsAppPaths, LayOutTheFoldersUnderTheApplicationData) {
  auto paths = Paths::under("/data/app");
  EXPECT_EQ(paths.root, "/data/app/whatsapp");
  EXPECT_EQ(paths.bin, "/data/app/whatsapp/bin/0.6.0");
  EXPECT_EQ(paths.store, "/data/app/whatsapp/store");
  EXPECT_EQ(paths.media, "/data/app/whatsapp/media");
  EXPECT_EQ(paths.state_file(), "/data/app/whatsapp/state.json");
  EXPECT_EQ(paths.port_file(), "/data/app/whatsapp/store/bridge.port");
  EXPECT_EQ(path_text(std::filesystem::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
}

struct SavedCase {
  const char* name;
  const char* text;
  std::optional<Saved> expected;  // none: unusable
};

TEST(WhatsAppSavedRecord, ReadsOnlyWellFormedRecords) {
  const std::vector<SavedCase> cases = {
      {"all three", R"({"enabled": true, "tenant_id": "t-1", "linked": true})", Saved{true, "t-1", true}},
      {"only enabled", R"({"enabled": true})", Saved{true, std::nullopt, false}},
      {"null tenant", R"({"enabled": true, "tenant_id": null})", Saved{true, std::nullopt, false}},
      {"unknown key ignored", R"({"enabled": false, "other": [1, 2]})", Saved{false, std::nullopt, false}},
      {"white space after", "{\"enabled\": true}\n \t", Saved{true, std::nullopt, false}},
      {"no enabled", R"({"tenant_id": "t-1", "linked": true})", std::nullopt},
      {"repeated key", R"({"enabled": true, "enabled": false})", std::nullopt},
      {"enabled as text", R"({"enabled": "true"})", std::nullopt},
      {"tenant as number", R"({"enabled": true, "tenant_id": 5})", std::nullopt},
      {"linked as null", R"({"enabled": true, "linked": null})", std::nullopt},
      {"text after the object", R"({"enabled": true} x)", std::nullopt},
      {"two objects", R"({"enabled": true}{"enabled": false})", std::nullopt},
      {"an array", R"([{"enabled": true}])", std::nullopt},
      {"empty", "", std::nullopt},
      {"torn", R"({"enabled": tr)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_saved(c.text), c.expected) << c.name;
}

TEST(WhatsAppSavedRecord, LoadFallsBackToTheDefaultRecord) {
  TempDir dir;
  EXPECT_EQ(load(dir.path()), Saved{}) << "no file";
  ASSERT_TRUE(write_file_atomic(dir / "state.json", R"({"tenant_id": "t-1", "linked": true})"));
  EXPECT_EQ(load(dir.path()), Saved{}) << "no enabled";
  ASSERT_TRUE(write_file_atomic(dir / "state.json", R"({"enabled": true, "tenant_id": "t-1"})"));
  EXPECT_EQ(load(dir.path()), (Saved{true, "t-1", false}));
}

TEST(WhatsAppSavedRecord, SaveWritesTheFixedLayoutAndReadsBack) {
  TempDir dir;
  const auto root = dir / "nested" / "whatsapp";
  ASSERT_TRUE(save(root, Saved{true, "tenant \"q\"", false}));
  EXPECT_EQ(*read_file(root / "state.json"), "{\n  \"enabled\": true,\n  \"tenant_id\": \"tenant \\\"q\\\"\",\n  \"linked\": false\n}");
  EXPECT_FALSE(std::filesystem::exists(root / "state.json.tmp"));
  EXPECT_EQ(load(root), (Saved{true, "tenant \"q\"", false}));

  ASSERT_TRUE(save(root, Saved{}));
  EXPECT_EQ(*read_file(root / "state.json"), "{\n  \"enabled\": false,\n  \"tenant_id\": null,\n  \"linked\": false\n}");
  // Only the saved files are left in the folder.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) names.insert(entry.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"state.json"});
}

TEST(WhatsAppSavedRecord, SaveFailureLeavesThePreviousFile) {
  TempDir dir;
  ASSERT_TRUE(save(dir.path(), Saved{true, "t-1", true}));
  // A root that is a file cannot hold state.json.
  auto blocked = save(dir / "state.json", Saved{});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(load(dir.path()), (Saved{true, "t-1", true}));
}

TEST(WhatsAppSavedRecord, RandomHexIsFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto hex = random_hex();
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(WhatsAppSavedRecord, TheApiTokenIsMadeOnceForEveryThread) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &api_token(); });
  for (auto& t : threads) t.join();
  for (auto* token : seen) EXPECT_EQ(token, seen[0]);
  EXPECT_EQ(seen[0]->size(), 64u);
}

TEST(WhatsAppPortFile, ReadsOnlyAPortFromOneTo65535) {
  const std::vector<std::pair<const char*, std::optional<std::uint16_t>>> cases = {
      {"8080", 8080},     {" 8080\n", 8080}, {"\t+443 \r\n", 443}, {"1", 1},       {"65535", 65535},
      {"0", std::nullopt}, {"65536", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"", std::nullopt},  {"  \n", std::nullopt},  {"abc", std::nullopt},  {"80a", std::nullopt},
      {"-80", std::nullopt}, {"8 080", std::nullopt}, {"+", std::nullopt},  {"++80", std::nullopt},
      {"0x50", std::nullopt}, {"0080", 80}, {"000000000443", 443},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(parse_port_text(text), port) << '"' << text << '"';
}

TEST(WhatsAppPortFile, AMissingFileIsNoPort) {
  TempDir dir;
  EXPECT_EQ(read_port_file(dir / "bridge.port"), std::nullopt);
  ASSERT_TRUE(write_file_atomic(dir / "bridge.port", "4321\n"));
  EXPECT_EQ(read_port_file(dir / "bridge.port"), 4321);
}

}  // namespace
}  // namespace velmoria::whatsapp
