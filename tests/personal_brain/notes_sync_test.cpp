// The notes-folder sync below its checks: one folder's sync over generated trees with a recording
// sender (edits, moves, folders that cannot be listed, files at the size limit, a stop while
// preparing and while sending), and one batch against the runtime stand-in with every kind of reply.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "commands/personal_brain/notes_sync.h"
#include "personal_brain/personal_scope_test.h"
#include "support/temp_dir.h"

namespace velmoria::commands {
namespace {
namespace fs = std::filesystem;
namespace nf = notes_folder;
namespace pb = velmoria::personal_brain;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Recorder {
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> sends;
  std::function<void()> on_send;
  pb::SendBatch op() {
    return [this](const std::vector<pb::SyncItem>& put, const std::vector<std::string>& del) -> std::optional<std::string> {
      std::vector<std::string> keys;
      for (const auto& i : put) keys.push_back(i.key);
      sends.emplace_back(keys, del);
      if (on_send) on_send();
      return std::nullopt;
    };
  }
};

class NotesFolderSync : public ::testing::Test {
 protected:
  testing::TempDir dir{"notes-sync"};
  fs::path root = fs::canonical(dir.path()) ;
  testing::TempDir state{"notes-state"};
  fs::path cursor = state / "cursor.json";
  ~NotesFolderSync() override { nf::stop_flag().store(false); }

  Expected<nf::NotesSyncReport, IpcError> sync(Recorder& r, const pb::WalkOptions& o = {}) {
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(IpcError::runtime("test folder could not be opened"));
    return nf::sync_folder(folder.get(), cursor, r.op(), o);
  }
};

TEST_F(NotesFolderSync, EditsMovesAndSizeLimits) {
  put(root / "a.md", "alpha");
  put(root / "sub/b.txt", "beta");
  put(root / "exact.md", std::string(1'000'000, 'x'));
  put(root / "over.md", std::string(1'000'001, 'x'));
  put(root / "bad.md", "not \xff utf-8");
  Recorder first;
  auto one = sync(first);
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(one->pushed, 3u);
  EXPECT_EQ(one->skipped, 2u);  // over the limit, not UTF-8
  EXPECT_EQ(one->notes_sent, 3u);

  // Nothing changed: nothing sent, no file read.
  Recorder idle;
  auto two = sync(idle);
  ASSERT_TRUE(two);
  EXPECT_TRUE(idle.sends.empty());
  EXPECT_EQ(two->changed, 0u);

  // One edit (its size changes) and one move: the edit and the new path go, the old path is deleted.
  put(root / "a.md", "alpha, edited");
  fs::rename(root / "sub/b.txt", root / "sub/renamed.txt");
  Recorder third;
  auto three = sync(third);
  ASSERT_TRUE(three) << three.error().display();
  ASSERT_EQ(third.sends.size(), 1u);
  auto sent = third.sends[0].first;  // in the walk's order, which the system picks
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"a.md", "sub/renamed.txt"}));
  EXPECT_EQ(third.sends[0].second, (std::vector<std::string>{"sub/b.txt"}));
  EXPECT_EQ(three->notes_sent, 3u);
}

// The files (not folders) opened in the watched folders since the watch began, by name.
class FileOpens {
 public:
  explicit FileOpens(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& f : folders) EXPECT_GE(::inotify_add_watch(fd_.get(), f.c_str(), IN_OPEN), 0) << f;
  }
  std::vector<std::string> take() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && !(event->mask & IN_ISDIR)) names.emplace_back(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    return names;
  }

 private:
  UniqueFd fd_;
};

TEST_F(NotesFolderSync, OnlyANoteWhoseSizeOrTimeMovedIsOpened) {
  put(root / "a.md", "alpha");
  put(root / "sub/b.txt", "beta");
  Recorder first;
  ASSERT_TRUE(sync(first));
  FileOpens opens({root, root / "sub"});

  Recorder idle;
  auto unchanged = sync(idle);
  ASSERT_TRUE(unchanged) << unchanged.error().display();
  EXPECT_TRUE(idle.sends.empty());
  EXPECT_EQ(opens.take(), std::vector<std::string>{}) << "an unchanged folder opens no file";

  // New bytes of the same size under the old time: the mark still matches, so it is neither read nor sent.
  const auto time = fs::last_write_time(root / "a.md");
  put(root / "a.md", "ALPHA");
  fs::last_write_time(root / "a.md", time);
  (void)opens.take();  // the test's own write
  Recorder same;
  auto kept = sync(same);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_TRUE(same.sends.empty());
  EXPECT_EQ(kept->changed, 0u);
  EXPECT_EQ(opens.take(), std::vector<std::string>{});

  // Its time moves: read and sent.
  fs::last_write_time(root / "a.md", time + std::chrono::seconds(1));
  Recorder moved;
  ASSERT_TRUE(sync(moved));
  ASSERT_EQ(moved.sends.size(), 1u);
  EXPECT_EQ(moved.sends[0].first, std::vector<std::string>{"a.md"});
  EXPECT_EQ(opens.take(), std::vector<std::string>{"a.md"});
}

TEST_F(NotesFolderSync, WhatCannotBeSeenIsNeverDeleted) {
  put(root / "locked/kept.md", "k");
  put(root / "open/a.md", "a");
  Recorder first;
  ASSERT_TRUE(sync(first));
  fs::remove(root / "open/a.md");
  pb::WalkOptions locked;
  locked.open_dir = [](int parent, const char* name) {
    if (std::string(name) == "locked") {
      errno = EACCES;
      return -1;
    }
    return pb::open_child_dir_nofollow(parent, name);
  };
  Recorder second;
  auto run = sync(second, locked);
  ASSERT_TRUE(run) << run.error().display();
  ASSERT_EQ(second.sends.size(), 1u);
  EXPECT_EQ(second.sends[0].second, (std::vector<std::string>{"open/a.md"}));
  // A truncated walk deletes nothing at all.
  fs::remove_all(root / "locked");
  pb::WalkOptions tiny;
  tiny.max_files = 0;
  put(root / "new.md", "n");
  Recorder third;
  auto cut = sync(third, tiny);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(third.sends.empty());
}

TEST_F(NotesFolderSync, StopWhilePreparingAndWhileSending) {
  for (int i = 0; i < 250; ++i) put(root / ("n" + std::to_string(1000 + i) + ".md"), "note " + std::to_string(i));
  nf::stop_flag().store(true);
  Recorder none;
  auto preparing = sync(none);
  ASSERT_FALSE(preparing);
  EXPECT_EQ(preparing.error().display(), "runtime error: stopped");
  EXPECT_TRUE(none.sends.empty());
  nf::stop_flag().store(false);

  Recorder sending;
  sending.on_send = [] { nf::stop_flag().store(true); };
  auto stopped = sync(sending);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display(),
            "runtime error: push failed on batch 2/3 (100 of 250 items pushed before failure): stopped");
  EXPECT_EQ(sending.sends.size(), 1u);
  EXPECT_EQ(pb::load_state(cursor).size(), 100u);
}

// A second sync after one small change: what is sent, and the counts the status and the audit row
// take from it, also when nothing is sent at all.
TEST(NotesFolderResync, CountsAndSendsAfterOneChange) {
  using Sends = std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    Sends sends;
    std::uint64_t scanned, changed, deleted;
    std::uint32_t skipped, notes_sent;
  };
  const std::string too_long(1'000'001, 'x');
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, {}, 3, 0, 0, 2, 3},
      {"one removed", [](const fs::path& r) { fs::remove(r / "b.md"); }, {{{}, {"b.md"}}}, 2, 0, 1, 2, 2},
      {"one renamed", [](const fs::path& r) { fs::rename(r / "b.md", r / "b2.md"); }, {{{"b2.md"}, {"b.md"}}}, 3, 1, 1, 2, 3},
      {"one added", [](const fs::path& r) { put(r / "d.md", "delta"); }, {{{"d.md"}, {}}}, 4, 1, 0, 2, 4},
      // A note that cannot be read now keeps its old mark and is never deleted.
      {"one grown past the limit", [&](const fs::path& r) { put(r / "a.md", too_long); }, {}, 3, 0, 0, 3, 3},
      {"one grown past the limit, one removed",
       [&](const fs::path& r) {
         put(r / "a.md", too_long);
         fs::remove(r / "sub/c.txt");
       },
       {{{}, {"sub/c.txt"}}}, 2, 0, 1, 3, 2},
      {"one added that is not UTF-8", [](const fs::path& r) { put(r / "e.md", "bad \xff"); }, {}, 3, 0, 0, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("notes-resync"), state("notes-resync-state");
    const fs::path root = fs::canonical(dir.path());
    const fs::path cursor = state / "cursor.json";
    put(root / "a.md", "alpha");
    put(root / "b.md", "beta");
    put(root / "sub/c.txt", "gamma");
    put(root / "big.md", too_long);
    put(root / "README", "not a note");
    auto sync = [&](Recorder& r) {
      UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      return nf::sync_folder(folder.get(), cursor, r.op());
    };
    Recorder first;
    auto one = sync(first);
    ASSERT_TRUE(one) << one.error().display();
    ASSERT_EQ(one->notes_sent, 3u);
    ASSERT_EQ(one->skipped, 2u);

    c.change(root);
    Recorder second;
    auto two = sync(second);
    ASSERT_TRUE(two) << two.error().display();
    EXPECT_EQ(second.sends, c.sends);
    EXPECT_EQ(two->scanned, c.scanned);
    EXPECT_EQ(two->changed, c.changed);
    EXPECT_EQ(two->deleted, c.deleted);
    EXPECT_EQ(two->pushed, c.changed);
    EXPECT_EQ(two->batches, c.sends.size());
    EXPECT_EQ(two->skipped, c.skipped);
    EXPECT_EQ(two->notes_sent, c.notes_sent);
    EXPECT_EQ(pb::load_state(cursor).size(), c.notes_sent);
  }
}

TEST(NotesFolderLock, OneSyncAtATime) {
  std::atomic<int> refused{0}, taken{0};
  std::vector<std::thread> racers;
  auto guard = nf::try_lock();
  ASSERT_TRUE(guard);
  for (int i = 0; i < 4; ++i)
    racers.emplace_back([&] {
      if (nf::try_lock()) ++taken;
      else ++refused;
    });
  for (auto& t : racers) t.join();
  EXPECT_EQ(taken.load(), 0);
  EXPECT_EQ(refused.load(), 4);
  guard.reset();
  EXPECT_TRUE(nf::try_lock());
}

TEST(NotesFolderWire, RepliesAndTimes) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {200, R"({"status": "completed"})", std::nullopt},
      {200, R"({"status": "failed", "failure_reason": "rate_limited"})", "runtime did not complete the batch: failed: rate_limited"},
      {200, R"({"status": "Failed", "failure_reason": "has space"})", "runtime did not complete the batch"},
      {200, "not json", "runtime did not complete the batch: unknown"},
      {200, R"({"status": 3})", "runtime did not complete the batch: unknown"},
      {201, R"({"status": "completed"})", "runtime returned 201"},
      {409, R"({"detail": "has spaces in it"})", "runtime returned 409"},
      {422, R"({"detail": "bad_item"})", "runtime returned 422: bad_item"},
      {503, "", "runtime returned 503"},
      {400, R"({"detail": ")" + std::string(81, 'a') + R"("})", "runtime returned 400"},
  };
  for (const auto& c : cases) EXPECT_EQ(nf::judge_reply(c.status, c.body), c.failure) << c.status << " " << c.body;
  EXPECT_EQ(nf::modified_at(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(nf::modified_at(1'700'000'000'120), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(nf::modified_at(1'700'000'000'000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(nf::modified_at(253402300799999ULL), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(nf::modified_at(253402300800000ULL), "1970-01-01T00:00:00Z");
  auto missing = nf::batch_body({pb::SyncItem{"a.md", {}, std::nullopt, "markdown"}}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "note body missing");
}

class NotesVaultRoute : public testing::PersonalScopeTest {
 protected:
  std::string path() const { return "/admin/adapters/" + scope + "/vault/personal/items"; }
  std::optional<std::string> send(std::string_view credential = testing::kPersonalCredential) {
    auto sent = nf::send_notes_batch(scope, credential,
                                     {pb::SyncItem{"a.md", pb::NoteMark{5, 0, "ff"}, std::string("alpha"), "markdown"}},
                                     {"gone.md"});
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().display());
    return sent ? *sent : std::string("<no request>");
  }
};

TEST_F(NotesVaultRoute, ABatchAndItsRefusals) {
  EXPECT_EQ(send(), std::nullopt);
  auto sent = world.runtime->requests_to(path());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), std::string(testing::kPersonalCredential));
  EXPECT_EQ(parse_json(sent[0].body).value(),
            (Json{{"items", Json::array({Json{{"relative_path", "a.md"}, {"body", "alpha"}, {"content_hash", "ff"},
                                              {"modified_at", "1970-01-01T00:00:00Z"}, {"format", "markdown"}}})},
                  {"deleted", Json::array({"gone.md"})}}));
  EXPECT_EQ(send("another-credential"), "runtime returned 403: personal_scope_credential_mismatch");
  world.runtime->script(standin::ScriptRule{.method = "PUT", .path = path(), .status = 200,
                                            .body = R"({"status": "partial", "failure_reason": "quota"})", .times = 1});
  EXPECT_EQ(send(), "runtime did not complete the batch: partial: quota");
}

}  // namespace
}  // namespace velmoria::commands
