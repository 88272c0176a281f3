// The sync driver over real state files: what changed is sent in bounded batches, deletions ride
// along, the state advances only with acknowledged sends, and a malformed state file means
// everything is sent again.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "personal_brain/sync_driver.h"
#include "support/temp_dir.h"

namespace velmoria::personal_brain {
namespace {

SyncItem item(const std::string& key, std::size_t body_bytes = 1, std::string sha = "aa") {
  return SyncItem{key, NoteMark{body_bytes, 7, std::move(sha)}, std::string(body_bytes, 'x'), "markdown"};
}

std::vector<SyncItem> items(std::size_t n, std::size_t body_bytes = 1) {
  std::vector<SyncItem> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(item("n" + std::to_string(100000 + i) + ".md", body_bytes));
  return out;
}

struct Recorder {
  std::vector<std::pair<std::size_t, std::size_t>> sends;  // (items, deletions)
  std::size_t fail_on = 0;                                 // 1-based; 0 never
  SendBatch op() {
    return [this](const std::vector<SyncItem>& put, const std::vector<std::string>& del) -> std::optional<std::string> {
      EXPECT_FALSE(put.empty() && del.empty());
      sends.emplace_back(put.size(), del.size());
      if (sends.size() == fail_on) return std::string("boom");
      return std::nullopt;
    };
  }
};

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(SyncDriver, BatchesByCountBytesAndDeletions) {
  struct Case {
    const char* name;
    std::vector<SyncItem> items;
    std::vector<std::string> deletions;
    SyncLimits limits;
    std::vector<std::pair<std::size_t, std::size_t>> sends;
  };
  std::vector<SyncItem> with_big = items(3);
  with_big.insert(with_big.begin() + 1, item("big.md", 3'000'000));
  std::vector<std::string> keys;
  for (int i = 0; i < 1200; ++i) keys.push_back("gone" + std::to_string(10000 + i));
  const std::vector<Case> cases = {
      {"count", items(250), {}, {100, 500, 0}, {{100, 0}, {100, 0}, {50, 0}}},
      {"oversized item alone", with_big, {}, {100, 500, 2'097'152}, {{1, 0}, {1, 0}, {2, 0}}},
      {"deletions ride along", items(10), keys, {100, 500, 0}, {{10, 500}, {0, 500}, {0, 200}}},
      {"delete batch 0 sends none", items(2), keys, {100, 0, 0}, {{2, 0}}},
      {"byte bound", items(4, 100), {}, {100, 0, 230}, {{2, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("sync-driver");
    Recorder rec;
    auto summary = run_sync(c.items, c.deletions, {}, dir / "state.json", c.limits, rec.op());
    ASSERT_TRUE(summary) << c.name << ": " << summary.error().display();
    EXPECT_EQ(rec.sends, c.sends) << c.name;
    EXPECT_EQ(summary->batches, c.sends.size()) << c.name;
    EXPECT_EQ(summary->pushed, c.items.size()) << c.name;
    EXPECT_EQ(summary->deleted, c.deletions.size()) << c.name;
    EXPECT_EQ(load_state(dir / "state.json").size(), c.items.size()) << c.name;
    EXPECT_EQ(summary->tracked, c.items.size()) << c.name;
  }
}

TEST(SyncDriver, UnchangedItemsSendNothingAndWriteNothing) {
  testing::TempDir dir("sync-driver");
  Recorder rec;
  auto first = run_sync(items(5), {}, {}, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_TRUE(first);
  std::filesystem::remove(dir / "s.json");
  SyncState known;
  for (const auto& i : items(5)) known[i.key] = i.mark;
  auto again = run_sync(items(5), {}, known, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (SyncSummary{5, 0, 0, 0, 0, 5}));
  EXPECT_EQ(rec.sends.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
  // One edited item is the only one sent.
  auto edited = items(5);
  edited[3].mark.sha256 = "bb";
  auto third = run_sync(edited, {}, known, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->changed, 1u);
  EXPECT_EQ(rec.sends.back(), (std::pair<std::size_t, std::size_t>{1, 0}));
  EXPECT_EQ(load_state(dir / "s.json").at(edited[3].key).sha256, "bb");
}

TEST(SyncDriver, FailingSendKeepsEarlierSendsRecorded) {
  testing::TempDir dir("sync-driver");
  Recorder rec;
  rec.fail_on = 2;
  auto run = run_sync(items(250), {}, {}, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "push failed on batch 2/3 (100 of 250 items pushed before failure): boom");
  const SyncState kept = load_state(dir / "s.json");
  EXPECT_EQ(kept.size(), 100u);
  // The retry sends only the remaining 150.
  Recorder retry;
  auto resumed = run_sync(items(250), {}, kept, dir / "s.json", {100, 500, 0}, retry.op());
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->changed, 150u);
  EXPECT_EQ(retry.sends, (std::vector<std::pair<std::size_t, std::size_t>>{{100, 0}, {50, 0}}));
}

TEST(SyncDriver, BatchSizeZeroRefusedOnlyWhenThereIsWork) {
  testing::TempDir dir("sync-driver");
  Recorder rec;
  auto refused = run_sync(items(1), {}, {}, dir / "s.json", {0, 0, 0}, rec.op());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "batch_size must be >= 1, got 0");
  EXPECT_TRUE(rec.sends.empty());
  EXPECT_TRUE(run_sync({}, {}, {}, dir / "s.json", {0, 0, 0}, rec.op()));
}

TEST(SyncDriver, StateWriteFailureIsReported) {
  testing::TempDir dir("sync-driver");
  write(dir / "blocker", "x");
  Recorder rec;
  auto run = run_sync(items(1), {}, {}, dir / "blocker" / "s.json", {100, 0, 0}, rec.op());
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().display().starts_with("sync cursor write failed: ")) << run.error().display();
}

TEST(SyncDriver, StateFileReadings) {
  struct Case {
    const char* text;
    std::size_t marks;
  };
  const std::vector<Case> cases = {
      {R"({"a.md": {"size": 1, "mtime": 2, "sha256": "ff", "extra": true}})", 1},
      {R"({"a.md": [1, 2, "ff"], "b.md": {"size": 3, "mtime": 4, "sha256": "ee"}})", 2},
      {R"({"a.md": {"size": 1, "mtime": 2}})", 0},
      {R"({"a.md": [1, 2]})", 0},
      {R"({"a.md": {"size": -1, "mtime": 2, "sha256": "ff"}})", 0},
      {R"({"a.md": {"size": 1, "mtime": 2, "sha256": "ff"}} trailing)", 0},
      {"[1,2,3]", 0},
      {"{not json", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_state(c.text).size(), c.marks) << c.text;
  const SyncState arr = parse_state(R"({"a.md": [1, 2, "ff"]})");
  EXPECT_EQ(arr.at("a.md"), (NoteMark{1, 2, "ff"}));
  testing::TempDir dir("sync-driver");
  EXPECT_TRUE(load_state(dir / "missing.json").empty());
  std::filesystem::create_symlink("/etc/hostname", dir / "link.json");
  EXPECT_TRUE(load_state(dir / "link.json").empty());
  SyncState s{{"x/é.md", NoteMark{9, 10, "abc"}}};
  ASSERT_TRUE(write_state_bytes(dir / "deep" / "s.json", serialize_state(s)));
  EXPECT_EQ(load_state(dir / "deep" / "s.json"), s);
}

TEST(SyncDriver, TemporaryNamesAndVanishedKeys) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_TRUE(state_tmp_name("/x/notes-folder-state.json").starts_with("notes-folder-state.json.tmp." + pid + ".ThreadId("));
  EXPECT_TRUE(state_tmp_name("/").starts_with("state.json.tmp."));
  EXPECT_TRUE(state_tmp_name(std::string("/x/\xff.json")).starts_with("state.json.tmp."));
  std::string other;
  std::thread([&] { other = state_tmp_name("/x/a.json"); }).join();
  EXPECT_NE(other, state_tmp_name("/x/a.json"));
  SyncState s{{"c", {}}, {"a", {}}, {"b", {}}};
  EXPECT_EQ(vanished({item("b")}, s), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace velmoria::personal_brain
