// The notes-folder walk over generated trees, and the consent file's readings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "personal_brain/notes_consent.h"
#include "personal_brain/notes_walk.h"
#include "support/temp_dir.h"

namespace velmoria::personal_brain {
namespace {
namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::vector<std::string> paths(const Walk& w) {
  std::vector<std::string> out;
  for (const auto& e : w.entries) out.push_back(e.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NotesWalk, NamesKeptSkippedAndIgnored) {
  testing::TempDir dir("notes-walk");
  const fs::path r = dir.path();
  for (const char* f : {"a.md", "Plan.MD", "log.TXT", "n.markdown", "t.text", "sub/b.md"}) touch(r / f);
  for (const char* f : {"paper.rtf", "README", "img.png", "tab\tname.md", "bell\x07.txt", "bad\xff.md"}) touch(r / f);
  for (const char* f : {".plan.md", "node_modules/x.md", ".velmoria/journal_sync_state.json"}) touch(r / f);
  fs::create_symlink(r / "a.md", r / "link.md");
  fs::create_directory_symlink(r / "sub", r / "linked-sub");
  // NFD and NFC spellings of the same name: the one listed first wins, the other is skipped.
  touch(r / "caf\x65\xcc\x81.md");
  touch(r / "caf\xc3\xa9.md");
  auto w = walk_notes(r);
  ASSERT_TRUE(w);
  std::vector<std::string> want = {"Plan.MD", "a.md", "bad\xef\xbf\xbd.md", "caf\xc3\xa9.md", "log.TXT",
                                   "n.markdown", "sub/b.md", "t.text"};
  EXPECT_EQ(paths(*w), want);
  // paper.rtf, README, img.png, the tab, the bell, the second twin.
  EXPECT_EQ(w->skipped, 6u);
  EXPECT_TRUE(w->unreadable.empty());
  EXPECT_FALSE(w->truncated);
  for (const auto& e : w->entries) {
    if (e.relative_path == "log.TXT") { EXPECT_EQ(e.format, "text"); }
    if (e.relative_path == "Plan.MD") { EXPECT_EQ(e.format, "markdown"); }
  }
}

// Paths that meet only after repair or normalisation: one kept, whichever the listing gives
// first. Each pair is walked in a folder of its own, under names that vary, made in both orders,
// so that both listing orders occur.
TEST(NotesWalk, TwinPathsKeepOneWhicheverIsListedFirst) {
  struct Twin {
    std::string kept, changed;  // as written on disk: already normal, and needing repair or NFC
  };
  for (int i = 0; i < 24; ++i) {
    const std::string n = std::to_string(i);
    const std::vector<Twin> kinds = {{"caf\xc3\xa9-" + n + ".md", "caf\x65\xcc\x81-" + n + ".md"},
                                     {"Caf\xc3\xa9-" + n + "/n.md", "Caf\x65\xcc\x81-" + n + "/n.md"},
                                     {"bad-" + n + "\xef\xbf\xbd.md", "bad-" + n + "\xff.md"}};
    const Twin& twin = kinds[static_cast<std::size_t>(i) % kinds.size()];
    SCOPED_TRACE(twin.kept);
    testing::TempDir dir("notes-walk");
    const bool kept_first = (i / 3) % 2 == 0;
    touch(dir / (kept_first ? twin.kept : twin.changed));
    touch(dir / (kept_first ? twin.changed : twin.kept));
    touch(dir / "plain.md");
    auto w = walk_notes(dir.path());
    ASSERT_TRUE(w);
    EXPECT_EQ(paths(*w), (std::vector<std::string>{twin.kept, "plain.md"}));
    EXPECT_EQ(w->skipped, 1u);
  }
}

TEST(NotesWalk, DepthUnreadableFoldersAndRoot) {
  testing::TempDir dir("notes-walk");
  const fs::path r = dir.path();
  fs::path deep = r;
  for (int i = 1; i <= 33; ++i) {
    deep /= "d" + std::to_string(i);
    touch(deep / "n.md");
  }
  touch(r / "locked" / "secret.md");
  touch(r / "open" / "ok.md");
  WalkOptions opts;
  opts.open_dir = [](int parent, const char* name) {
    if (std::string(name) == "locked") {
      errno = EACCES;
      return -1;
    }
    return open_child_dir_nofollow(parent, name);
  };
  auto w = walk_notes(r, opts);
  ASSERT_TRUE(w);
  // Levels 1 to 32 are read; the folder at level 33 is not opened and counts as unreadable.
  EXPECT_EQ(w->entries.size(), 32u + 1u);
  std::string level33;
  for (int i = 1; i <= 33; ++i) level33 += "d" + std::to_string(i) + "/";
  std::vector<std::string> unreadable = w->unreadable;
  std::sort(unreadable.begin(), unreadable.end());
  EXPECT_EQ(unreadable, (std::vector<std::string>{level33, "locked/"}));
  EXPECT_FALSE(walk_notes(r / "open" / "ok.md"));
  EXPECT_FALSE(walk_notes(r / "missing"));
  fs::create_directory_symlink(r / "open", r / "root-link");
  // The root itself is the grant's own path: it may be reached through a link it names.
  EXPECT_TRUE(walk_notes(r / "root-link"));
}

TEST(NotesWalk, StopsAtTheFileLimit) {
  testing::TempDir dir("notes-walk");
  for (int i = 0; i < 60'000; ++i) {
    const fs::path p = dir / ("f" + std::to_string(i % 60)) / (std::to_string(i) + ".md");
    if (i < 60) fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto w = walk_notes(dir.path());
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->truncated);
  EXPECT_EQ(w->entries.size(), kNotesMaxFiles);
}

TEST(NotesConsent, Readings) {
  const std::string g(64, 'a');
  struct Case {
    std::string text;
    std::size_t consents;
  };
  const std::vector<Case> cases = {
      {R"({"t1": {"grant_id": ")" + g + R"(", "active": true, "last_synced_at": null, "notes_sent": 3}})", 1},
      {R"({"t1": [")" + g + R"(", false, "2026-01-01T00:00:00Z", 0], "t2": {"grant_id": "x", "active": true, "notes_sent": 0, "other": 1}})", 2},
      {R"({"t1": {"grant_id": "x", "active": true}})", 0},
      {R"({"t1": {"active": true, "notes_sent": 0}})", 0},
      {R"({"t1": {"grant_id": "x", "active": "yes", "notes_sent": 0}})", 0},
      {R"({"t1": {"grant_id": "x", "active": true, "notes_sent": 4294967296}})", 0},
      {R"({"t1": {"grant_id": "x", "active": true, "notes_sent": 1, "last_synced_at": 5}})", 0},
      {"[]", 0},
      {"{", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_consents(c.text).size(), c.consents) << c.text;
  testing::TempDir dir("notes-consent");
  Consents all{{"t1", Consent{g, true, "2026-01-01T00:00:00Z", 4}}, {"t2", Consent{g, false, std::nullopt, 0}}};
  ASSERT_TRUE(save_consents(dir.path(), all));
  EXPECT_EQ(load_consents(dir.path()), all);
  EXPECT_TRUE(active_consent(dir.path(), "t1"));
  EXPECT_FALSE(active_consent(dir.path(), "t2"));
  EXPECT_FALSE(active_consent(dir.path(), "t3"));
}

TEST(NotesConsent, GrantIdsAndCursorNames) {
  EXPECT_TRUE(cursor_path("/s", std::string(64, 'F')));
  EXPECT_EQ(cursor_path("/s", std::string(64, 'a'))->filename(), "notes-sync-cursor-" + std::string(64, 'a') + ".json");
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                std::string(63, 'a') + "/", std::string()})
    EXPECT_FALSE(cursor_path("/s", bad)) << bad;
}

}  // namespace
}  // namespace velmoria::personal_brain
