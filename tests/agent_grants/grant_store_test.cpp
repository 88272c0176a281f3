// The folder grant store on a scratch application data folder: reading and refusing files,
// the written form, changes and their audit rows, and matching by folder identity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "agent_grants/grant_store.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;
using grants::AgentPolicy;
using grants::CapabilityMode;
using grants::FileGrantStore;
using grants::StoredGrant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Passed to load() and remember() as the current time in milliseconds, so ages and set-aside file
// names come out the same on each run.
constexpr std::uint64_t kNow = 1'700'000'000'000;
const std::string kId = "0123456789abcdef0123456789abcdef";

// Builds one grant as JSON text; the doubled braces are literal braces to fmt. A non-empty extra
// replaces the used_ms field instead of joining it, so a case that still wants used_ms has to
// repeat it. Nothing is escaped, which lets a test put raw bytes in the path.
std::string grant_json(const std::string& id, const std::string& path, const std::string& write = "ask",
                       const std::string& exec = "ask", const std::string& extra = "") {
  return fmt::format(R"({{"id":"{}","path":"{}","dev":1,"ino":2,"ceiling":{{"write":"{}","exec":"{}"}}{}}})", id, path,
                     write, exec, extra.empty() ? R"(,"used_ms":5)" : extra);
}

// The version goes in without quotes, so "2" becomes the number 2 and not a JSON string.
std::string registry_json(const std::vector<std::string>& grants, const std::string& version = "1") {
  std::string list;
  for (const std::string& grant : grants) list += (list.empty() ? "" : ",") + grant;
  return fmt::format(R"({{"version":{},"grants":[{}]}})", version, list);
}

// Gives 32 lower-case hex digits that differ for each n, counting from one: n = 40 ends in 29, the
// hex form of 41.
std::string hex_id(std::size_t n) { return fmt::format("{:032x}", n + 1); }

// A scratch data folder plus the store's two outputs: audit rows in rows, messages in lines. Tests
// either write the registry file by hand or let remember() write it, then compare the store in
// memory, the file on disk and these two lists. The callbacks given to load() point into the
// fixture, so a store must not outlive its test.
struct StoreWorld : ::testing::Test {
  TempDir data{"grants"};
  std::vector<std::string> rows;
  std::vector<std::string> lines;
  bool audit_fails = false;

  fs::path file() const { return data / std::string(grants::kGrantFileName); }
  // The mode is set explicitly because a newly created file gets one that depends on the umask,
  // and a file that already exists keeps its old one. The default of 0600 also undoes the looser
  // mode of an earlier step.
  void write_file(const std::string& text, mode_t mode = 0600) {
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the mode changes.
    std::ofstream(file(), std::ios::binary) << text;
    ::chmod(file().c_str(), mode);
  }
  FileGrantStore load(bool jail = true, std::uint64_t now = kNow) {
    return FileGrantStore::load(
        data.path(), jail, now,
        [this](std::string_view op, std::string_view id, const AgentPolicy& c) -> Expected<void, std::string> {
          // Read at the time of each change and not when the store is loaded, so a test can load
          // first and make auditing fail afterwards.
          if (audit_fails) return std::unexpected(std::string("folder grant audit failed: disk full"));
          rows.push_back(fmt::format("{} {} {}/{}", op, id, grants::mode_name(c.write), grants::mode_name(c.exec)));
          return {};
        },
        [this](std::string_view line) { lines.emplace_back(line); });
  }
  // Returns the resolved path, since the temporary directory may itself be reached through a link
  // and grants are compared by path.
  fs::path folder(const std::string& name) {
    fs::create_directories(data / name);
    return fs::canonical(data / name);
  }
  grants::FolderPin pin(const fs::path& path) { return grants::pin_folder(path).value(); }
};

// Two reasons are kept apart here. "Malformed" is for text that cannot be read into the expected
// fields: broken JSON, a repeated or missing key, a wrong type, an unknown mode. "Unsupported
// shape" is for fields that read well but break a rule of the store, such as a relative path, a
// duplicate id or a write ceiling of off.
TEST_F(StoreWorld, FilesAreReadOrRefusedWithTheirReason) {
  std::vector<std::string> many;
  // Ids and paths are all distinct, so the number of grants is the one thing wrong with this
  // registry.
  for (std::size_t i = 0; i < 257; ++i) many.push_back(grant_json(hex_id(i), "/g" + std::to_string(i)));
  struct Case {
    std::string name;
    std::string text;
    bool jail;
    std::string reason;  // empty: loads
  };
  // The jail flag matters for the exec ceiling: the same allow/allow grant loads with a jail and
  // is refused without one.
  const std::vector<Case> cases = {
      {"one grant", registry_json({grant_json(kId, "/a")}), false, ""},
      {"upper-case id", registry_json({grant_json("0123456789ABCDEF0123456789ABCDEF", "/a")}), false, ""},
      {"no grants key", R"({"version":1})", false, ""},
      {"unknown keys ignored", registry_json({grant_json(kId, "/a", "ask", "ask", R"(,"used_ms":5,"note":1)")}), false, ""},
      {"exec allow with a jail", registry_json({grant_json(kId, "/a", "allow", "allow")}), true, ""},
      {"exec allow without a jail", registry_json({grant_json(kId, "/a", "allow", "allow")}), false,
       "the store has an unsupported shape"},
      {"257 grants", registry_json(many), true, "the store has an unsupported shape"},
      {"version 2", registry_json({}, "2"), true, "the store has an unsupported shape"},
      {"relative path", registry_json({grant_json(kId, "a/b")}), true, "the store has an unsupported shape"},
      {"empty path", registry_json({grant_json(kId, "")}), true, "the store has an unsupported shape"},
      {"31-digit id", registry_json({grant_json(kId.substr(1), "/a")}), true, "the store has an unsupported shape"},
      {"same path twice", registry_json({grant_json(kId, "/a"), grant_json(hex_id(7), "/a")}), true,
       "the store has an unsupported shape"},
      {"same id twice", registry_json({grant_json(kId, "/a"), grant_json(kId, "/b")}), true,
       "the store has an unsupported shape"},
      {"write off", registry_json({grant_json(kId, "/a", "off", "ask")}), true, "the store has an unsupported shape"},
      {"no used_ms", registry_json({grant_json(kId, "/a", "ask", "ask", R"(,"x":1)")}), true, "the store is malformed"},
      {"unknown mode", registry_json({grant_json(kId, "/a", "sometimes")}), true, "the store is malformed"},
      {"negative dev", R"({"version":1,"grants":[{"id":")" + kId +
                           R"(","path":"/a","dev":-1,"ino":2,"ceiling":{"write":"ask","exec":"ask"},"used_ms":5}]})",
       true, "the store is malformed"},
      {"repeated key", R"({"version":1,"version":1})", true, "the store is malformed"},
      {"repeated key in a grant", registry_json({grant_json(kId, "/a", "ask", "ask", R"(,"used_ms":5,"used_ms":6)")}),
       true, "the store is malformed"},
      {"text after the object", R"({"version":1} x)", true, "the store is malformed"},
      {"not an object", "[]", true, "the store is malformed"},
      {"version as text", R"({"version":"1"})", true, "the store is malformed"},
  };
  for (const Case& c : cases) {
    write_file(c.text);
    auto loaded = grants::load_registry(data.path(), c.jail);
    if (c.reason.empty()) {
      EXPECT_TRUE(loaded.has_value()) << c.name << ": " << (loaded ? "" : loaded.error());
    } else {
      // A file that was wrongly accepted shows up as "loaded" in the failure, and error() is not
      // called on a result that holds a value.
      EXPECT_EQ(loaded ? std::string("loaded") : loaded.error(), c.reason) << c.name;
    }
  }

  // One byte over the limit. Blanks alone are not valid JSON either, so getting the shape reason
  // and not the malformed one shows that the size is checked before the text is parsed.
  write_file(std::string(grants::kMaxGrantFileBytes + 1, ' '));
  EXPECT_EQ(grants::load_registry(data.path(), true).error(), "the store has an unsupported shape");
  // The content is a valid empty registry; being readable by group and others is enough to refuse
  // it.
  write_file(registry_json({}), 0644);
  EXPECT_EQ(grants::load_registry(data.path(), true).error(), "the store permissions are unsafe");
  write_file(registry_json({grant_json(kId, "/caf\xe9")}));  // Latin-1, not UTF-8
  EXPECT_EQ(grants::load_registry(data.path(), true).error(), "the store is unavailable");
  // The name has to be free before a directory can take it. A directory in the file's place is
  // refused as a shape error.
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(grants::load_registry(data.path(), true).error(), "the store has an unsupported shape");
}

// A missing file is the normal first start, unlike an unusable one: no message is logged, and
// loading alone creates nothing on disk.
TEST_F(StoreWorld, AMissingFileIsAnEmptyStoreWithoutAnyNoise) {
  FileGrantStore store = load();
  EXPECT_EQ(store.registry().version, 1u);
  EXPECT_TRUE(store.grants().empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(StoreWorld, AnUnusableFileIsSetAsideAndTheStoreStartsEmpty) {
  write_file(registry_json({grant_json(kId, "/a")}), 0644);
  FileGrantStore store = load();
  EXPECT_TRUE(store.grants().empty());
  EXPECT_THAT(lines, ElementsAre("[agent] folder permissions file is unusable (the store permissions are unsafe); "
                                 "set it aside and started empty"));
  // The suffix is the load time in whole seconds: 1'700'000'000'000 ms gives 1700000000.
  const fs::path aside = data / fmt::format("agent-folder-grants.json.unusable-{}", kNow / 1000);
  EXPECT_TRUE(fs::is_regular_file(aside));
  EXPECT_FALSE(fs::exists(file()));

  // Another unusable file in the same second keeps the first one.
  write_file("not json");
  lines.clear();
  EXPECT_TRUE(load().grants().empty());
  EXPECT_THAT(lines, ElementsAre(HasSubstr("(the store is malformed); set it aside and started empty")));
  // The name for that second is taken, so the second file gets "-2" and the first still holds its
  // grant on /a.
  EXPECT_EQ(file_text(fs::path(aside.string() + "-2")), "not json");
  EXPECT_THAT(file_text(aside), HasSubstr("\"/a\""));

  // A link is moved itself; what it points at stays where it is.
  lines.clear();
  const fs::path target = data / "elsewhere.json";
  std::ofstream(target) << registry_json({});
  fs::create_symlink(target, file());
  // Five seconds later the suffix is 1700000005, which cannot collide with the two files set aside
  // above. The target holds a valid registry, so it is the link itself that gets refused.
  FileGrantStore again = load(true, kNow + 5000);
  EXPECT_THAT(lines, ElementsAre(HasSubstr("(the store has an unsupported shape); set it aside and started empty")));
  const fs::path link_aside = data / fmt::format("agent-folder-grants.json.unusable-{}", (kNow + 5000) / 1000);
  EXPECT_TRUE(fs::is_symlink(link_aside));
  EXPECT_EQ(file_text(target), registry_json({}));
}

TEST_F(StoreWorld, TheWrittenFormIsExactAndPrivate) {
  grants::GrantRegistry registry;
  // Neither folder exists yet, so saving has to create the whole chain.
  ASSERT_TRUE(grants::save_registry(data / "new" / "deeper", registry));
  EXPECT_EQ(file_text(data / "new" / "deeper" / std::string(grants::kGrantFileName)),
            "{\n  \"version\": 1,\n  \"grants\": []\n}");
  // Device and inode differ, and so do the two modes, so swapping either pair when writing or
  // reading would show.
  registry.grants.push_back(StoredGrant{kId, "/p/q", 7, 8, {CapabilityMode::allow, CapabilityMode::ask}, 99});
  ASSERT_TRUE(grants::save_registry(data.path(), registry));
  EXPECT_EQ(file_text(file()), R"({
  "version": 1,
  "grants": [
    {
      "id": "0123456789abcdef0123456789abcdef",
      "path": "/p/q",
      "dev": 7,
      "ino": 8,
      "ceiling": {
        "write": "allow",
        "exec": "ask"
      },
      "used_ms": 99
    }
  ]
})");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. Reading demands a private file,
  // so a looser mode here would make the store refuse its own output.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = grants::load_registry(data.path(), false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->grants, registry.grants);
}

TEST_F(StoreWorld, RememberAddsRaisesAndRaisesOffToAsk) {
  FileGrantStore store = load();
  store.remember("/a", 1, 2, CapabilityMode::off, CapabilityMode::off, kNow);
  store.remember("/b", 3, 4, CapabilityMode::allow, CapabilityMode::ask, kNow + 1);
  ASSERT_EQ(store.grants().size(), 2u);
  // A copy, not a reference: the next remember() reorders the list, and a reference would then
  // show another grant or dangle.
  const StoredGrant first = store.grants()[0];
  EXPECT_EQ(first.ceiling, (AgentPolicy{CapabilityMode::ask, CapabilityMode::ask}));
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_EQ(first.id.find_first_not_of("0123456789abcdef"), std::string::npos);

  store.remember("/a", 1, 2, CapabilityMode::allow, CapabilityMode::allow, kNow + 2);
  ASSERT_EQ(store.grants().size(), 2u);
  // Raising moves the grant to the end of the list, so /b is now first.
  EXPECT_EQ(store.grants()[0].path, "/b");
  const StoredGrant raised = store.grants()[1];
  // A raise keeps the id, which ties the add and raise audit rows to the same grant.
  EXPECT_EQ(raised.id, first.id);
  EXPECT_EQ(raised.ceiling, (AgentPolicy{CapabilityMode::allow, CapabilityMode::allow}));
  EXPECT_EQ(raised.used_ms, kNow + 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "add " + first.id + " ask/ask");
  EXPECT_EQ(rows[2], "raise " + first.id + " allow/allow");
  EXPECT_EQ(grants::load_registry(data.path(), true)->grants, store.grants());
}

// Grant i was last used at 1000 + i + 1, except number 40 at 1000, so number 0 has 1001 and 40 is
// the oldest. The registry is saved directly to start at the limit without any eviction rows.
TEST_F(StoreWorld, AFullStoreEvictsTheLeastRecentlyUsedGrant) {
  grants::GrantRegistry full;
  for (std::size_t i = 0; i < grants::kMaxGrants; ++i)
    full.grants.push_back(StoredGrant{hex_id(i), "/g" + std::to_string(i), 1, i, {CapabilityMode::ask, CapabilityMode::ask},
                                      1000 + (i == 40 ? 0 : i + 1)});
  full.grants[90].used_ms = 1000;  // a tie: the earlier one in the list goes
  ASSERT_TRUE(grants::save_registry(data.path(), full));
  FileGrantStore store = load();
  store.remember("/new", 1, 1, CapabilityMode::allow, CapabilityMode::ask, kNow);
  ASSERT_EQ(rows.size(), 2u);
  // The eviction is audited before the addition that needed the room, with the ceiling the evicted
  // grant had.
  EXPECT_EQ(rows[0], "evict " + hex_id(40) + " ask/ask");
  EXPECT_THAT(rows[1], ::testing::StartsWith("add "));
  ASSERT_EQ(store.grants().size(), grants::kMaxGrants);
  EXPECT_EQ(store.grants().back().path, "/new");
  EXPECT_TRUE(std::none_of(store.grants().begin(), store.grants().end(),
                           [](const StoredGrant& g) { return g.path == "/g40"; }));
}

// The audit row comes before the change takes effect: when it fails, neither the list in memory
// nor the file gets the grant. remember() gives its caller no error, so the logged line is the
// only sign.
TEST_F(StoreWorld, AFailedAuditSavesNothing) {
  FileGrantStore store = load();
  audit_fails = true;
  store.remember("/a", 1, 2, CapabilityMode::allow, CapabilityMode::ask, kNow);
  EXPECT_TRUE(store.grants().empty());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_THAT(lines, ElementsAre("[agent] could not remember a folder permission; it will be asked again: "
                                 "folder grant audit failed: disk full"));
}

TEST_F(StoreWorld, TouchRewritesTheFileAtMostOnceADay) {
  FileGrantStore store = load();
  store.remember("/a", 1, 2, CapabilityMode::allow, CapabilityMode::ask, kNow);
  // The inode number stands for "was rewritten": a save puts a new file in place of the old one,
  // while an untouched file keeps its number.
  const auto inode = [&] {
    struct stat st {};
    ::stat(file().c_str(), &st);
    return st.st_ino;
  };
  const ino_t made = inode();
  store.touch("/a", kNow + grants::kDayMs - 1);
  EXPECT_EQ(inode(), made);  // not rewritten
  store.touch("/a", kNow + grants::kDayMs);
  const ino_t touched = inode();
  EXPECT_NE(touched, made);
  EXPECT_EQ(store.grants()[0].used_ms, kNow + grants::kDayMs);
  store.touch("/a", kNow + grants::kDayMs + 3'600'000);
  EXPECT_EQ(inode(), touched);
  // The stored time is a day ahead of this one. With unsigned times a plain subtraction would wrap
  // to a huge age and force a rewrite.
  store.touch("/a", kNow - 5);  // a clock that went back: 0 ms ago
  EXPECT_EQ(inode(), touched);
  EXPECT_EQ(rows.size(), 1u);  // touches are not audited
}

TEST_F(StoreWorld, TheDeepestGrantWhoseFolderIsStillTheSameCovers) {
  const fs::path p = folder("p");
  const fs::path q = folder("p/q");
  const fs::path r = folder("p/q/r");
  folder("p/qq");
  FileGrantStore store = load();
  store.remember(p.string(), pin(p).dev, pin(p).ino, CapabilityMode::ask, CapabilityMode::ask, kNow);
  store.remember(q.string(), pin(q).dev, pin(q).ino, CapabilityMode::allow, CapabilityMode::ask, kNow);
  // Drops the two add rows, so the check on rows below sees just what covering() does.
  rows.clear();

  // r has no grant of its own. Both p and p/q contain it, and the deeper one wins.
  auto found = store.covering(r, pin(r).dev, pin(r).ino);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, q.string());
  EXPECT_EQ(found->ceiling, (AgentPolicy{CapabilityMode::allow, CapabilityMode::ask}));
  // Whole components: a grant on p/q does not cover p/qq.
  auto sibling = grants::matching_grant(store.grants(), data / "p" / "qq", 0, 0);
  ASSERT_TRUE(sibling.match);
  // The zeros passed as the folder's pin are not p's identity, yet p matches: that pin is not
  // compared with a grant on a parent folder.
  EXPECT_EQ(sibling.match->path, p.string());

  // p/q replaced by another folder at the same path: set aside, and p is looked at next.
  fs::rename(q, data / "old-q");
  // The old folder was renamed and not deleted, so its inode stays in use and the new p/q is sure
  // to get a different one.
  const fs::path q2 = folder("p/q");
  const fs::path r2 = folder("p/q/r");
  found = store.covering(r2, pin(r2).dev, pin(r2).ino);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, p.string());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], ::testing::StartsWith("set_aside "));
  EXPECT_EQ(store.grants().size(), 1u);
  // The set-aside grant is gone from the file too, so it does not come back at the next load.
  EXPECT_EQ(grants::load_registry(data.path(), true)->grants.size(), 1u);
  (void)q2;
}

TEST_F(StoreWorld, AGrantOnTheFolderItselfIsCheckedAgainstTheCallersPin) {
  const fs::path a = folder("a");
  FileGrantStore store = load();
  store.remember(a.string(), pin(a).dev, pin(a).ino, CapabilityMode::allow, CapabilityMode::ask, kNow);
  // The path is right but the inode is one off. matching_grant() just reports such a grant as
  // stale; covering(), called next with the same pin, also removes it from the store.
  auto stale = grants::matching_grant(store.grants(), a, pin(a).dev, pin(a).ino + 1);
  EXPECT_FALSE(stale.match);
  EXPECT_THAT(stale.stale, ElementsAre(a.string()));
  EXPECT_FALSE(store.covering(a, pin(a).dev, pin(a).ino + 1));
  EXPECT_TRUE(store.grants().empty());
  EXPECT_FALSE(grants::matching_grant({}, a, 0, 0).match);
}

}  // namespace
}  // namespace velmoria::testing
