/*
 * Checks what the WhatsApp code keeps on disk: the folder layout, the saved record in state.json
 * and the bridge's port file, together with the random token held in memory. parse_saved() judges
 * the record's text, while read_saved() and load() both start from the file. They differ when
 * something unreadable stands there: read_saved() returns the error, load() logs it and gives the
 * default record. save() writes a fixed layout and first moves a refused entry out of its way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/state_file.h"
#include "support/log_capture.h"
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
  // The release number is part of the bin path alone, so programs of different releases do not
  // share a folder while store and media keep their place.
  EXPECT_EQ(paths.bin, "/data/app/whatsapp/bin/0.6.0");
  EXPECT_EQ(paths.store, "/data/app/whatsapp/store");
  EXPECT_EQ(paths.media, "/data/app/whatsapp/media");
  EXPECT_EQ(paths.state_file(), "/data/app/whatsapp/state.json");
  EXPECT_EQ(paths.port_file(), "/data/app/whatsapp/store/bridge.port");
  // Byte 0xFF can't occur in UTF-8, so path_text() puts the replacement character U+FFFD, three
  // bytes long, in its place and keeps the rest of the path.
  EXPECT_EQ(path_text(std::filesystem::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
}

struct SavedCase {
  const char* name;
  const char* text;
  std::optional<Saved> expected;  // none: unusable
};

// A record is taken whole or not at all. enabled is required and must be a boolean; tenant_id may
// be absent or null; linked may be absent but not null. A repeated key makes the record unusable
// instead of letting one value win, and only white space may follow the object.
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
  // The tenant and the linked flag are well formed here, yet neither is salvaged: without enabled
  // the whole record gives way to the default.
  ASSERT_TRUE(write_file_atomic(dir / "state.json", R"({"tenant_id": "t-1", "linked": true})"));
  EXPECT_EQ(load(dir.path()), Saved{}) << "no enabled";
  ASSERT_TRUE(write_file_atomic(dir / "state.json", R"({"enabled": true, "tenant_id": "t-1"})"));
  EXPECT_EQ(load(dir.path()), (Saved{true, "t-1", false}));
}

// A record the member keeps in their dotfiles is read through its link. What stands refused in its
// place is the error, never the default record, and the next save moves it aside before writing.
TEST(WhatsAppSavedRecord, ARefusedRecordIsTheErrorAndIsSetAsideByTheNextSave) {
  namespace fs = std::filesystem;
  TempDir dir;
  TempDir dotfiles;
  const fs::path file = dir / "state.json";
  const Saved linked{true, "t-1", true};
  ASSERT_TRUE(write_file_atomic(dotfiles / "whatsapp.json", serialise_saved(linked)));
  // Each entry puts one thing at state.json that must be readable, including nothing at all, which
  // counts as the default record and not as an error.
  const struct {
    const char* name;
    std::function<void()> make;
    Saved saved;
  } served[] = {
      {"no file: the default", [] {}, Saved{}},
      {"a file of theirs", [&] { ASSERT_TRUE(save(dir.path(), linked)); }, linked},
      {"a link to their dotfiles", [&] { fs::create_symlink(dotfiles / "whatsapp.json", file); }, linked},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(c.name);
    // remove_all() on a link deletes the link and not its target, so the dotfiles copy is still
    // whole for the check at the end.
    fs::remove_all(file);
    c.make();
    auto read = read_saved(dir.path());
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, c.saved);
  }

  // The last field is the type the entry must still have after it was moved aside. The FIFO has no
  // writer, so an ordinary blocking open for reading would hang the test instead of failing it.
  const struct {
    const char* name;
    std::function<void()> make;
    fs::file_type aside;
  } refused[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(file); }, fs::file_type::directory},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", file); }, fs::file_type::symlink},
      {"a file too large to be a state file",
       [&] { ASSERT_TRUE(write_file_atomic(file, std::string(kStateFileMostBytes + 1, ' '))); }, fs::file_type::regular},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Empties the folder, including whatever the previous case had set aside, so that the count
    // below can be exactly one.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    c.make();
    auto read = read_saved(dir.path());
    ASSERT_FALSE(read);
    EXPECT_TRUE(refused_state_file(read.error())) << read.error().display();
    velmoria::testing::LogCapture log;
    EXPECT_EQ(load(dir.path()), Saved{}) << "what only asks whether to act does not act";
    EXPECT_FALSE(log.all().empty()) << "and says why in the log";

    ASSERT_TRUE(save(dir.path(), linked));
    EXPECT_EQ(read_saved(dir.path()).value(), linked);
    std::size_t aside = 0;
    // symlink_status() looks at the entry itself. For the link to a device it must report a link,
    // which shows that the link was moved and not followed.
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("state.json.unusable-") && fs::symlink_status(e.path()).type() == c.aside)
        ++aside;
    EXPECT_EQ(aside, 1u);
  }
  EXPECT_EQ(read_file(dotfiles / "whatsapp.json").value(), serialise_saved(linked)) << "the dotfiles copy is untouched";
}

// The text is compared byte for byte: two-space indent, fixed key order, escaped quotes, null for
// no tenant and no newline at the end. save() also creates the missing parent folders.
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

// The second save fails because its root is the state.json written by the first. That file doubles
// as the previous record, which must still load unchanged.
TEST(WhatsAppSavedRecord, SaveFailureLeavesThePreviousFile) {
  TempDir dir;
  ASSERT_TRUE(save(dir.path(), Saved{true, "t-1", true}));
  // A root that is a file cannot hold state.json.
  auto blocked = save(dir / "state.json", Saved{});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(load(dir.path()), (Saved{true, "t-1", true}));
}

// Each value is 64 digits, or 32 bytes in hex. The set drops duplicates, so 64 entries after 64
// draws means no value came up twice.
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

// Comparing addresses, not text, proves that the threads share one string object. The vector has
// its full size before they start and each writes its own slot, with i captured by value because
// the loop goes on changing it.
TEST(WhatsAppSavedRecord, TheApiTokenIsMadeOnceForEveryThread) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &api_token(); });
  for (auto& t : threads) t.join();
  for (auto* token : seen) EXPECT_EQ(token, seen[0]);
  EXPECT_EQ(seen[0]->size(), 64u);
}

// White space around the number, one leading plus and any leading zeros are accepted. 65536 is one
// past what the 16-bit result can hold, and the twenty nines overflow even 64 bits, so neither may
// wrap round to a valid port.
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
