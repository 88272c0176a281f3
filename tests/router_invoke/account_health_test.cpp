/*
 * These tests pin how a store of per-account health is loaded from one JSON file, changed in
 * memory and written back. A load can end clean, corrupt as a whole, refused because the path
 * holds no store file, or kept with some entries dropped, and the tests tell these apart by flags,
 * log lines and the bytes on disk. In memory an account holds either a health mark or a remembered
 * sign-in, and setting one removes the other. A locked change loads, runs a callback and saves
 * when that callback returns true. A LogCapture has to exist before the load whose lines it
 * counts.
 */
#include "router_invoke/health_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "core/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using H = AccountHealth;

// A fault in the syntax or in the shape of a top-level field costs the whole store: it reads as
// empty, the corrupt flag goes up and one line is logged. A fault inside a single entry is handled
// more gently, see AMalformedEntryDropsOnlyItself.
TEST(AccountHealth, CorruptFormsReadAsEmptyWithOneLogLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  std::vector<Case> cases = {
      {"empty file", "", "invalid JSON at line 1 column 1"},
      {"trailing text", "{\"statuses\": {}}\nx", "invalid JSON at line 2 column 1"},
      {"statuses a list", R"({"statuses": []})", "invalid type for `statuses`"},
      {"statuses null", R"({"statuses": null})", "invalid type for `statuses`"},
      {"statuses twice", R"({"statuses": {}, "statuses": {}})", "duplicate field `statuses`"},
      {"top-level list", "[]", "the store is not a JSON object"},
      {"token not quoted", "{\"statuses\": sk-live-token}", "invalid JSON at line 1 column 14"},
  };
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.text).has_value());
    // A new capture per case, made after the write, so the count of one below covers this load
    // alone.
    testing::LogCapture log;
    HealthStore store = HealthStore::load(path);
    EXPECT_TRUE(store.statuses.empty()) << c.name;
    EXPECT_TRUE(store.loaded_from_corrupt_file) << c.name;
    auto lines = log.take();
    // An ASSERT, because lines[0] is read right after it and must exist.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("claude_account_health: store at " + path.string() + " is corrupt (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.name << ": " << lines[0];
    // The reason gives a position in place of the offending text, so that a credential pasted into
    // the file does not end up in the log.
    EXPECT_EQ(lines[0].find("sk-live"), std::string::npos) << c.name;
    EXPECT_TRUE(lines[0].ends_with("); treating as empty")) << lines[0];
    // Loading does not repair or clear the file; its text stays until a change is saved over it.
    EXPECT_EQ(*read_file(path), c.text) << c.name;
  }

  // Bytes that are not UTF-8 are an unreadable file, not a corrupt store: empty, and nothing logged.
  ASSERT_TRUE(write_file_atomic(path, "{\"statuses\": {\"\xff\": \"capped\"}}").has_value());
  testing::LogCapture log;
  HealthStore store = HealthStore::load(path);
  EXPECT_TRUE(store.statuses.empty());
  // By the signs checked here this outcome looks the same as an absent file does in the next test.
  EXPECT_FALSE(store.loaded_from_corrupt_file);
  EXPECT_TRUE(log.all().empty());
}

TEST(AccountHealth, ReadsAndWritesTheStoreFormat) {
  TempDir dir;
  // The folder "h" does not exist yet, so the first load meets a missing parent as well as a
  // missing file. It has to be made before the writes further down.
  fs::path path = dir / "h" / "claude_account_health.json";
  {
    testing::LogCapture log;
    HealthStore missing = HealthStore::load(path);
    EXPECT_TRUE(missing.statuses.empty());
    EXPECT_FALSE(missing.loaded_from_corrupt_file);
    EXPECT_TRUE(log.all().empty());
  }
  ASSERT_TRUE(ensure_private_folder(path.parent_path()).has_value());
  // A missing `statuses` is fine and means no marks, while `statuses` set to null is corrupt in
  // the test above.
  for (std::string text : {"{}", R"({"statuses": {}})"}) {
    ASSERT_TRUE(write_file_atomic(path, text).has_value());
    HealthStore store = HealthStore::load(path);
    EXPECT_TRUE(store.statuses.empty()) << text;
    EXPECT_FALSE(store.loaded_from_corrupt_file) << text;
  }
  // An empty `statuses` is still written, but an empty `signed_in` is left out.
  EXPECT_EQ(HealthStore{}.serialize(), "{\n  \"statuses\": {}\n}");
  ASSERT_TRUE(write_file_atomic(path, R"({"other": 1, "statuses": {"b": "capped", "a": "needs_reauth"}})").has_value());
  HealthStore store = HealthStore::load(path);
  EXPECT_EQ(store.statuses, (std::map<std::string, H>{{"a", H::needs_reauth}, {"b", H::capped}}));
  ASSERT_TRUE(store.save(path).has_value());
  // The input had "b" before "a" and an extra key. Statuses sit in a std::map, so they come out
  // sorted by id, and `other` is gone because the store holds just the fields it knows.
  EXPECT_EQ(*read_file(path), "{\n  \"statuses\": {\n    \"a\": \"needs_reauth\",\n    \"b\": \"capped\"\n  }\n}");
}

TEST(AccountHealth, ObservationsAndSignInChecks) {
  using Ids = std::set<std::string>;
  // An observation with a health value sets that mark; one with nullopt reports a success, which
  // removes the mark and remembers the sign-in.
  struct Case {
    const char* name;
    std::map<std::string, H> before;
    Ids signed_in_before;
    std::vector<HealthObservation> observations;
    // The expected return value. change_health saves on true, so a false here is what spares a
    // write for news that alters nothing.
    bool changed;
    std::map<std::string, H> after;
    Ids signed_in_after;
  };
  // Observations are applied one by one and the last one decides. In "in order", capped first
  // marks a, then the success erases the mark and remembers a, which leaves no statuses and {a}.
  // The reverse order ends with a capped and no sign-in remembered.
  std::vector<Case> cases = {
      {"capped again", {{"a", H::capped}}, {}, {{"a", H::capped}}, false, {{"a", H::capped}}, {}},
      {"first success remembered", {}, {}, {{"a", std::nullopt}}, true, {}, {"a"}},
      {"success again writes nothing", {}, {"a"}, {{"a", std::nullopt}}, false, {}, {"a"}},
      {"success clears", {{"a", H::capped}}, {}, {{"a", std::nullopt}}, true, {}, {"a"}},
      {"overwrite", {{"a", H::capped}}, {}, {{"a", H::needs_reauth}}, true, {{"a", H::needs_reauth}}, {}},
      {"a mark forgets the sign-in", {}, {"a", "b"}, {{"a", H::needs_reauth}}, true, {{"a", H::needs_reauth}}, {"b"}},
      {"in order", {}, {}, {{"a", H::capped}, {"a", std::nullopt}}, true, {}, {"a"}},
      {"in order, the mark last", {}, {}, {{"a", std::nullopt}, {"a", H::capped}}, true, {{"a", H::capped}}, {}},
  };
  for (const auto& c : cases) {
    HealthStore store;
    store.statuses = c.before;
    store.signed_in = c.signed_in_before;
    EXPECT_EQ(store.apply_observations(c.observations), c.changed) << c.name;
    EXPECT_EQ(store.statuses, c.after) << c.name;
    EXPECT_EQ(store.signed_in, c.signed_in_after) << c.name;
  }
  // One row is one call for account "a": its mark and memory before, the answer to whether it is
  // signed in, and what both should be afterwards.
  struct Fold {
    std::optional<H> before;
    bool remembered_before;
    bool signed_in;
    bool changed;
    std::optional<H> after;
    bool remembered_after;
  };
  // Being signed in lifts needs_reauth but not capped, since a valid login says nothing about a
  // used-up limit; a capped account is not remembered as signed in either. Not being signed in
  // sets needs_reauth over whatever was there, capped included, and drops the memory. Compare
  // "success clears" above, where a real success does lift capped.
  std::vector<Fold> folds = {
      {H::needs_reauth, false, true, true, std::nullopt, true},
      {H::capped, false, true, false, H::capped, false},
      {std::nullopt, false, true, true, std::nullopt, true},
      {std::nullopt, true, true, false, std::nullopt, true},
      {H::capped, false, false, true, H::needs_reauth, false},
      {H::needs_reauth, false, false, false, H::needs_reauth, false},
      {std::nullopt, false, false, true, H::needs_reauth, false},
      {std::nullopt, true, false, true, H::needs_reauth, false},
  };
  for (const auto& f : folds) {
    HealthStore store;
    // No mark is expressed by an absent key, so nothing is inserted for nullopt.
    if (f.before) store.statuses["a"] = *f.before;
    if (f.remembered_before) store.signed_in.insert("a");
    EXPECT_EQ(reconcile_health_from_auth_status(store, "a", f.signed_in), f.changed);
    EXPECT_EQ(store.get("a"), f.after);
    EXPECT_EQ(store.answered_signed_in("a"), f.remembered_after);
  }
  // Removing an account forgets both; clearing what is not there changes nothing.
  HealthStore store;
  // Here "a" is known only by its sign-in, "b" only by its mark and "c" not at all, so the calls
  // below show that clear looks in both places.
  store.signed_in = {"a"};
  store.statuses["b"] = H::capped;
  EXPECT_TRUE(store.clear("a"));
  EXPECT_TRUE(store.clear("b"));
  EXPECT_FALSE(store.clear("c"));
  EXPECT_TRUE(store.signed_in.empty());
  EXPECT_TRUE(store.statuses.empty());
  store.signed_in = {"a"};
  // mark sets needs_reauth and must also forget the sign-in, or the account would be held both
  // ways.
  store.mark("a");
  EXPECT_FALSE(store.answered_signed_in("a"));
}

TEST(AccountHealth, TheSignedInMemoryKeepsItsForm) {
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  HealthStore store;
  store.signed_in = {"default", "work"};
  store.statuses["old"] = H::capped;
  ASSERT_TRUE(store.save(path).has_value());
  // The exact bytes count: two-space indent, `signed_in` ahead of `statuses`, ids sorted by the
  // std::set, no newline at the end.
  EXPECT_EQ(*read_file(path),
            "{\n  \"signed_in\": [\n    \"default\",\n    \"work\"\n  ],\n  \"statuses\": {\n    \"old\": \"capped\"\n  }\n}");
  HealthStore read = HealthStore::load(path);
  EXPECT_EQ(read.signed_in, store.signed_in);
  EXPECT_EQ(read.statuses, store.statuses);
  // A hand-written store holding an account both ways keeps the mark.
  auto both = HealthStore::parse(R"({"signed_in": ["a"], "statuses": {"a": "needs_reauth"}})");
  ASSERT_TRUE(both.has_value());
  // The mark wins on reading, the same rule that mark() keeps in memory.
  EXPECT_FALSE(both->answered_signed_in("a"));
  EXPECT_EQ(both->get("a"), H::needs_reauth);
  // Faults of the `signed_in` field itself fail the whole parse. parse returns the bare reason,
  // without the path and closing words that load puts around it in the log.
  struct Broken {
    const char* text;
    const char* reason;
  };
  for (const Broken& b : {Broken{R"({"signed_in": "a"})", "invalid type for `signed_in`: expected a list"},
                          Broken{R"({"signed_in": [], "signed_in": []})", "duplicate field `signed_in`"}}) {
    auto parsed = HealthStore::parse(b.text);
    ASSERT_FALSE(parsed.has_value()) << b.text;
    EXPECT_EQ(parsed.error(), b.reason);
  }
}

TEST(AccountHealth, LockedChangeReplacesACorruptStoreAndWritesOnlyOnChange) {
  using namespace std::chrono_literals;
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  ASSERT_TRUE(write_file_atomic(path, "{broken").has_value());
  // The corrupt text loads as an empty store, so clear finds no "a" and returns false. Nothing is
  // saved and the broken text survives.
  auto unchanged = change_health(path, [](HealthStore& s) { return s.clear("a"); });
  // Two layers of result: the outer one says whether the change could be run, the inner bool
  // whether the callback reported a change.
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_FALSE(*unchanged);
  EXPECT_EQ(*read_file(path), "{broken");

  auto changed = change_health(path, [](HealthStore& s) { s.mark("a"); return true; });
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  EXPECT_TRUE(*changed);
  EXPECT_EQ(HealthStore::load(path).get("a"), H::needs_reauth);
  // Replaced in place: nothing but the store and its lock is left beside it.
  std::set<std::string> names;
  // Listing the folder shows that no temporary file is left behind, and that a corrupt store is
  // overwritten and not set aside as a refused one is.
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"claude_account_health.json", "claude_account_health.json.lock"}));

  // Lives to the end of the test, so both attempts below meet a taken lock, although they come
  // from the same process and thread.
  auto held = HealthLock::acquire(path);
  ASSERT_TRUE(held.has_value());
  auto busy = HealthLock::acquire(path, 50ms);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind, AccountError::Kind::timed_out);
  EXPECT_EQ(busy.error().message, "timed out waiting for account-health lock " + path.string() + ".lock");
  // The callback would ask for a save, so the lock alone can stop this. The third argument is how
  // long to wait for it.
  auto blocked = change_health(path, [](HealthStore&) { return true; }, 20ms);
  EXPECT_FALSE(blocked.has_value());
}

// A malformed entry drops only itself: every other mark and memory of the store is kept, and one
// line says how many were left out.
TEST(AccountHealth, AMalformedEntryDropsOnlyItself) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, H> statuses;
    std::set<std::string> signed_in;
    std::string why;
  };
  // The second row holds null, {}, [] and true, four entries that are not ids, so the line says "4
  // entries" and "c" is kept; a single one is worded "1 entry". An account named twice loses just
  // its second value, while the whole `statuses` field given twice is corrupt.
  const std::vector<Case> cases = {
      {"one signed_in entry not an id", R"({"signed_in": ["c", 7], "statuses": {"a": "capped", "b": "needs_reauth"}})",
       {{"a", H::capped}, {"b", H::needs_reauth}}, {"c"}, "1 entry that could not be read, left out (an entry of `signed_in` is not an account id)"},
      {"signed_in entries of every wrong type", R"({"signed_in": [null, {}, [], true, "c"], "statuses": {"a": "capped"}})",
       {{"a", H::capped}}, {"c"}, "4 entries that could not be read"},
      {"an unknown word", R"({"statuses": {"a": "healthy", "b": "capped"}})", {{"b", H::capped}}, {},
       "(unknown health for account \"a\")"},
      {"a word not a string", R"({"statuses": {"a": 1, "b": "needs_reauth"}})", {{"b", H::needs_reauth}}, {},
       "(unknown health for account \"a\")"},
      {"an account twice: the first is kept", R"({"statuses": {"a": "capped", "a": "needs_reauth"}})", {{"a", H::capped}},
       {}, "(duplicate account \"a\" in `statuses`)"},
  };
  TempDir dir;
  fs::path path = dir / "claude_account_health.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.text).has_value());
    testing::LogCapture log;
    HealthStore store = HealthStore::load(path);
    EXPECT_EQ(store.statuses, c.statuses) << c.name;
    EXPECT_EQ(store.signed_in, c.signed_in) << c.name;
    EXPECT_FALSE(store.loaded_from_corrupt_file) << c.name;
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].find("claude_account_health: store at " + path.string() + " has "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.name << ": " << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; the rest is kept")) << lines[0];
  }
  // A whole store says nothing.
  ASSERT_TRUE(write_file_atomic(path, R"({"signed_in": ["c"], "statuses": {"a": "capped"}})").has_value());
  testing::LogCapture log;
  EXPECT_EQ(HealthStore::load(path).dropped_entries, 0u);
  EXPECT_TRUE(log.all().empty());
}

// What is not a store file at the path is never opened for reading nor read whole: the load
// answers at once, empty, with one line; a locked change sets it aside by its name and writes the
// new store beside it.
TEST(AccountHealth, WhatIsNotAStoreFileIsRefusedAtOnceAndSetAsideByTheNextChange) {
  struct Case {
    const char* name;
    // Puts the case's obstacle at the store path in a new, empty folder.
    std::function<void(const fs::path&)> plant;
    std::string why;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // a load that simply opened and read the path would hang or run on.
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "is not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a regular file"},
      {"a sparse file of 300 MB", [](const fs::path& p) {
         std::ofstream(p).close();
         // 300 << 20 is 314,572,800 bytes, far over the limit. Resizing sets the length without
         // writing data, so the test stays quick.
         fs::resize_file(p, std::uintmax_t{300} << 20);
       }, "is larger than the 16 MB a state file may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "claude_account_health.json";
    c.plant(path);
    testing::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    HealthStore store = HealthStore::load(path);
    // A steady clock, so a change of the system time cannot upset the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(store.statuses.empty());
    EXPECT_TRUE(store.refused_file);
    // Taken before the change below, so that its own lines are not counted here.
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("[state] " + path.string() + " " + c.why), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", so it was not read. Move it out of the way, then try again.")) << lines[0];

    auto changed = change_health(path, [](HealthStore& s) { s.mark("a"); return true; });
    ASSERT_TRUE(changed.has_value()) << changed.error().message;
    EXPECT_EQ(HealthStore::load(path).get("a"), H::needs_reauth);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("claude_account_health.json.unusable-")) aside.push_back(entry.path());
    // Exactly one thing was set aside. Its type is read with symlink_status because status would
    // follow the link and report the device behind it.
    ASSERT_EQ(aside.size(), 1u);
    // The planted thing itself, moved: a link still a link, a FIFO still a FIFO.
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), [&] {
      // The name is a const char*, so it is made a std::string to compare the text and not the
      // pointers.
      if (std::string(c.name) == "a FIFO") return fs::file_type::fifo;
      if (std::string(c.name) == "a link to /dev/zero") return fs::file_type::symlink;
      if (std::string(c.name) == "a folder") return fs::file_type::directory;
      return fs::file_type::regular;
    }());
  }
}

}  // namespace
}  // namespace velmoria::accounts
