// The sync driver over real state files: what changed is sent in bounded batches, deletions ride
// along, the state advances only with acknowledged sends, and a malformed state file means
// everything is sent again.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "personal_brain/sync_driver.h"
#include "personal_brain/sync_state_index.h"
#include "personal_brain/sync_state_text.h"
#include "support/temp_dir.h"

namespace velmoria::personal_brain {
namespace {

// The mark's size follows the body and its time is fixed at 7, so two items with the same key,
// size and hash count as unchanged.
SyncItem item(const std::string& key, std::size_t body_bytes = 1, std::string sha = "aa") {
  return SyncItem{key, NoteMark{body_bytes, 7, std::move(sha)}, std::string(body_bytes, 'x'), "markdown"};
}

std::vector<SyncItem> items(std::size_t n, std::size_t body_bytes = 1) {
  std::vector<SyncItem> out;
  // Counting from 100000 keeps the names equally long, so their text order is their numeric order.
  for (std::size_t i = 0; i < n; ++i) out.push_back(item("n" + std::to_string(100000 + i) + ".md", body_bytes));
  return out;
}

// Stands in for the network: it notes the size of each send and can fail one of them. The function
// from op() holds a pointer to this object, so the recorder must outlive the run and stay where it
// is.
struct Recorder {
  std::vector<std::pair<std::size_t, std::size_t>> sends;  // (items, deletions)
  std::size_t fail_on = 0;                                 // 1-based; 0 never
  SendBatch op() {
    return [this](const std::vector<SyncItem>& put, const std::vector<std::string>& del) -> std::optional<std::string> {
      // The driver must not call with nothing to send.
      EXPECT_FALSE(put.empty() && del.empty());
      sends.emplace_back(put.size(), del.size());
      // The send is noted before this test, so the count is 1-based and a failing send is listed
      // too. A string means failure and nullopt means acknowledged.
      if (sends.size() == fail_on) return std::string("boom");
      return std::nullopt;
    };
  }
};

// The temporary stream closes at the end of the statement, so the text is readable right after the
// call.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// The three limits are items per send, deletions per send and body bytes per send. A byte limit of
// 0 sets no bound, while a deletion limit of 0 sends no deletions.
TEST(SyncDriver, BatchesByCountBytesAndDeletions) {
  struct Case {
    const char* name;
    std::vector<SyncItem> items;
    std::vector<std::string> deletions;
    SyncLimits limits;
    std::vector<std::pair<std::size_t, std::size_t>> sends;
  };
  std::vector<SyncItem> with_big = items(3);
  // Placed second, so the sends also show that order is kept: the item before it goes alone, the
  // 3,000,000 bytes exceed 2,097,152 and go alone too, and the last two share a send.
  with_big.insert(with_big.begin() + 1, item("big.md", 3'000'000));
  std::vector<std::string> keys;
  // 1200 keys at 500 a send make 500, 500 and 200. The first group travels with the ten items and
  // the others go without any.
  for (int i = 0; i < 1200; ++i) keys.push_back("gone" + std::to_string(10000 + i));
  // In the byte bound case two bodies of 100 fit into 230, while a third would bring the bodies to
  // 300, so four items make two sends.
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
    // The known state is empty, so each item counts as changed.
    auto summary = run_sync(c.items, c.deletions, {}, dir / "state.json", c.limits, rec.op());
    ASSERT_TRUE(summary) << c.name << ": " << summary.error().display();
    EXPECT_EQ(rec.sends, c.sends) << c.name;
    EXPECT_EQ(summary->batches, c.sends.size()) << c.name;
    EXPECT_EQ(summary->pushed, c.items.size()) << c.name;
    // This counts the keys handed in, also where the deletion limit is 0 and none is sent.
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
  // Removes what the first run wrote, so the file's absence later proves that the second run wrote
  // nothing.
  std::filesystem::remove(dir / "s.json");
  // Built from the items' own marks, as a finished run would have left it.
  SyncState known;
  for (const auto& i : items(5)) known[i.key] = i.mark;
  auto again = run_sync(items(5), {}, known, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_TRUE(again);
  // Nothing changed, pushed, deleted or batched; the five items are still tracked.
  EXPECT_EQ(*again, (SyncSummary{5, 0, 0, 0, 0, 5}));
  // The recorder is shared by both runs, so the one send is that of the first run.
  EXPECT_EQ(rec.sends.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.json"));
  // One edited item is the only one sent.
  auto edited = items(5);
  // Size and time stay equal; the hash alone must be enough to send the item again.
  edited[3].mark.sha256 = "bb";
  auto third = run_sync(edited, {}, known, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->changed, 1u);
  EXPECT_EQ(rec.sends.back(), (std::pair<std::size_t, std::size_t>{1, 0}));
  // With something sent, the state file is written again and holds the new hash.
  EXPECT_EQ(load_state(dir / "s.json").at(edited[3].key).sha256, "bb");
}

TEST(SyncDriver, FailingSendKeepsEarlierSendsRecorded) {
  testing::TempDir dir("sync-driver");
  Recorder rec;
  // 250 items at 100 a send plan three batches. The first is acknowledged, the second fails and
  // the third is not tried.
  rec.fail_on = 2;
  auto run = run_sync(items(250), {}, {}, dir / "s.json", {100, 500, 0}, rec.op());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "push failed on batch 2/3 (100 of 250 items pushed before failure): boom");
  const SyncState kept = load_state(dir / "s.json");
  // The failed run leaves the acknowledged 100 on disk, so they need not be sent twice.
  EXPECT_EQ(kept.size(), 100u);
  // The retry sends only the remaining 150.
  Recorder retry;
  // The saved marks are the known state now: 250 - 100 = 150 remain, sent as 100 and 50.
  auto resumed = run_sync(items(250), {}, kept, dir / "s.json", {100, 500, 0}, retry.op());
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->changed, 150u);
  EXPECT_EQ(retry.sends, (std::vector<std::pair<std::size_t, std::size_t>>{{100, 0}, {50, 0}}));
}

// A batch size of 0 could not carry an item, so it is refused before the first send. With no items
// and no deletions the same limits succeed.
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
  // A regular file where the state's folder would have to be, so the path below it cannot be
  // created.
  write(dir / "blocker", "x");
  // This recorder acknowledges what it gets, so the error reported below comes from writing the
  // state.
  Recorder rec;
  auto run = run_sync(items(1), {}, {}, dir / "blocker" / "s.json", {100, 0, 0}, rec.op());
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().display().starts_with("sync cursor write failed: ")) << run.error().display();
}

// A mark is an object with size, mtime and sha256, or an array of the three in that order. An
// unusable mark voids the file and is not skipped alone. An empty state only means more is sent,
// so bad text is no error.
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
  // The folder deep does not exist yet; the write creates it. The accented key must survive the
  // round trip.
  ASSERT_TRUE(write_state_bytes(dir / "deep" / "s.json", serialize_state(s)));
  EXPECT_EQ(load_state(dir / "deep" / "s.json"), s);
}

// The state read straight from its text answers as the document read does, for every text; the
// forms the sync writes are read without the document.
TEST(SyncDriver, StateReadDirectlyAnswersAsTheDocument) {
  struct Case {
    std::string text;
    bool direct;        // read without the document
    std::size_t marks;  // 0: the file is unusable (or empty)
  };
  // The direct reader may decline a text but must not disagree with the document. Sizes reach 2^64
  // - 1, and one more is refused. A repeated member keeps its last value, so a size of -1 followed
  // by 9 is usable to the document although the direct reader gives up at -1. The text built with
  // length 23 is 22 characters plus a zero byte, which counts as trailing data. The literal after
  // \x01 is split because b would be read as another hex digit.
  const std::vector<Case> cases = {
      {"{}", true, 0},
      {" {\n  \"a.md\": {\n    \"size\": 1,\n    \"mtime\": 2,\n    \"sha256\": \"ff\"\n  }\n} \n", true, 1},
      {R"({"a.md": [1, 2, "ff"], "b.md": {"sha256": "ee", "mtime": 4, "size": 3}})", true, 2},
      {R"({"x\/\u00e9\ud83d\ude00.md": [1, 2, "ff"], "caf)" "\xC3\xA9" R"(.md": [3, 4, "ee"]})", true, 2},
      {R"({"a.md": [18446744073709551615, 0, ""]})", true, 1},
      // A path given twice keeps its last mark; so does a member given twice.
      {R"({"a.md": [1, 2, "ff"], "a.md": [5, 6, "ee"]})", true, 1},
      {R"({"a.md": {"size": 1, "size": 9, "mtime": 2, "sha256": "ff"}})", true, 1},
      {R"({"a.md": {"size": -1, "size": 9, "mtime": 2, "sha256": "ff"}})", false, 1},
      {R"({"a.md": "bad", "a.md": [5, 6, "ee"]})", false, 1},
      // Forms left to the document, which still reads them.
      {R"({"a.md": {"size": 1, "mtime": 2, "sha256": "ff", "extra": [true, {"k": null}]}})", false, 1},
      {"\xEF\xBB\xBF{\"a.md\": [1, 2, \"ff\"]}", false, 1},
      // Marks the document refuses, which make the whole file unusable.
      {R"({"a.md": [18446744073709551616, 2, "ff"]})", false, 0},
      {R"({"a.md": [1.0, 2, "ff"]})", false, 0},
      {R"({"a.md": [-0, 2, "ff"]})", false, 0},
      {R"({"a.md": [1, 2, "ff", 3]})", false, 0},
      {R"({"a.md": [1, 2]})", false, 0},
      {R"({"a.md": {"size": 1, "mtime": 2}})", false, 0},
      {R"({"a.md": {"size": 1, "mtime": 2, "sha256": 5}})", false, 0},
      {R"({"a.md": null})", false, 0},
      {R"({"ok.md": [1, 2, "ff"], "a.md": [1, 2, null]})", false, 0},
      // Texts that are not JSON, or not an object.
      {R"({"\ud83d.md": [1, 2, "ff"]})", false, 0},
      {R"({"\udc00.md": [1, 2, "ff"]})", false, 0},
      {"{\"a\x01" "b.md\": [1, 2, \"ff\"]}", false, 0},
      {"{\"\xFF.md\": [1, 2, \"ff\"]}", false, 0},
      {"{\"a\tb.md\": [1, 2, \"ff\"]}", false, 0},
      {R"({"a.md": [1, 2, "ff"],})", false, 0},
      {R"({"a.md": [1, 2, "ff"]} {})", false, 0},
      {std::string("{\"a.md\": [1, 2, \"ff\"]}\0", 23), false, 0},
      {R"({"a.md": [01, 2, "ff"]})", false, 0},
      {R"([[1, 2, "ff"]])", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No value means that the direct reader declined, not that the file is bad; only the document
    // decides that.
    EXPECT_EQ(read_state_directly(c.text).has_value(), c.direct);
    const SyncState document = parse_state_document(c.text);
    EXPECT_EQ(document.size(), c.marks);
    // Whichever reader answered, the caller must see the document's marks.
    EXPECT_EQ(parse_state(c.text), document);
    // The index in place answers the same marks, whichever way it read them.
    const StateIndex index = StateIndex::read(c.text);
    EXPECT_EQ(index.size(), document.size());
    index.prefetch("absent.md");  // asked ahead of a look-up, whichever way the text was read
    for (const auto& [path, mark] : document) {
      index.prefetch(path);
      const auto found = index.find(path);
      // Fatal, because found is dereferenced right after.
      ASSERT_TRUE(found.has_value()) << path;
      // A look-up is checked for size and time; the hash is compared through take_marks below.
      EXPECT_EQ(found->size, mark.size);
      EXPECT_EQ(found->mtime, mark.mtime);
    }
    // take_marks uses up an index, so a copy is given to it and the const one stays whole.
    EXPECT_EQ(StateIndex(index).take_marks(), document);
  }
  // Read in place: the forms written without an escape, whose paths are distinct; the others
  // through the map.
  for (const std::string_view text : {std::string_view("{}"), std::string_view(R"({"a.md": [1, 2, "ff"], "cafÃ©/b.md": {"sha256": "ee", "mtime": 4, "size": 3}})")})
    EXPECT_TRUE(StateIndex::read(std::string(text)).in_place()) << text;
  // An escape in a path or a hash, or a repeated path, rules out reading in place, since the bytes
  // in the text are then not the values themselves or not the only ones.
  for (const std::string_view text : {std::string_view(R"({"x\/a.md": [1, 2, "ff"]})"), std::string_view(R"({"a.md": [1, 2, "f\u0066"]})"),
                                      std::string_view(R"({"a.md": [1, 2, "ff"], "a.md": [5, 6, "ee"]})")})
    EXPECT_FALSE(StateIndex::read(std::string(text)).in_place()) << text;
  EXPECT_EQ(StateIndex::read(R"({"a.md": [1, 2, "f\u0066"]})").take_marks().at("a.md").sha256, "ff");
  const StateIndex twice = StateIndex::read(R"({"a.md": [1, 2, "ff"], "a.md": [5, 6, "ee"]})");
  // The later mark wins in the index as well, 5 and not 1.
  EXPECT_EQ(twice.find("a.md")->size, 5u);
  EXPECT_EQ(StateIndex::read("").size(), 0u);
  EXPECT_EQ(parse_state(R"({"a.md": [1, 2, "ff"], "a.md": [5, 6, "ee"]})").at("a.md"), (NoteMark{5, 6, "ee"}));
  EXPECT_EQ(parse_state(R"({"x\/\u00e9.md": [1, 2, "ff"]})").count("x/\xC3\xA9.md"), 1u);

  // What the sync writes is read back directly, mark for mark.
  SyncState written;
  // 2000 distinct paths spread over seven folders, with accented names, times in the millions of
  // millions and 64-character hashes, enough to try look-ups among many similar paths.
  for (std::uint64_t i = 0; i < 2000; ++i)
    written["d" + std::to_string(i % 7) + "/n\xC3\xA9" + std::to_string(i) + ".md"] = NoteMark{i * 1000, 1700000000000 + i, std::string(64, 'a' + i % 6)};
  const auto read = read_state_directly(serialize_state(written));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, written);
  StateIndex index = StateIndex::read(serialize_state(written));
  EXPECT_TRUE(index.in_place());
  ASSERT_EQ(index.size(), written.size());
  for (const auto& [path, mark] : written) {
    const auto found = index.find(path);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(found->size, mark.size);
    EXPECT_EQ(found->mtime, mark.mtime);
  }
  // Near misses of the stored path d0/né0.md: nothing, its folder, a name cut short, one letter
  // less, one more, and another case. A look-up must match the whole path byte for byte. The
  // literals are split before the 0, which would otherwise extend the hex escape.
  for (const auto* missing : {"", "d0", "d0/n\xC3\xA9", "d0/n\xC3\xA9" "0.m", "d0/n\xC3\xA9" "0.mdx", "D0/n\xC3\xA9" "0.md"})
    EXPECT_FALSE(index.find(missing).has_value()) << missing;
  // The set holds views and no copies, so it is used up before the index is given away in the last
  // line.
  std::set<std::string_view> paths;
  for (const auto p : index.paths()) paths.insert(p);
  EXPECT_EQ(paths.size(), written.size());
  for (const auto& [path, mark] : written) EXPECT_TRUE(paths.contains(path)) << path;
  EXPECT_EQ(std::move(index).take_marks(), written);
}

TEST(SyncDriver, TemporaryNamesAndVanishedKeys) {
  const std::string pid = std::to_string(::getpid());
  // The name joins the file name, the process id and the thread id, so writers of one state file
  // in different processes or threads do not share a temporary file.
  EXPECT_TRUE(state_tmp_name("/x/notes-folder-state.json").starts_with("notes-folder-state.json.tmp." + pid + ".ThreadId("));
  // A path without a file name falls back to state.json, and so does a name that is not valid
  // UTF-8.
  EXPECT_TRUE(state_tmp_name("/").starts_with("state.json.tmp."));
  EXPECT_TRUE(state_tmp_name(std::string("/x/\xff.json")).starts_with("state.json.tmp."));
  std::string other;
  // Joined at once, so other is complete before it is compared.
  std::thread([&] { other = state_tmp_name("/x/a.json"); }).join();
  EXPECT_NE(other, state_tmp_name("/x/a.json"));
  SyncState s{{"c", {}}, {"a", {}}, {"b", {}}};
  // Known keys that no current item carries are returned in sorted order, whatever order they were
  // given in; b is still present and stays out.
  EXPECT_EQ(vanished({item("b")}, s), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace velmoria::personal_brain
