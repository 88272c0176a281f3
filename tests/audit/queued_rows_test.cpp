// Rows of frequent calls (queue_action): answered only once their group commit is on the disk;
// what a queued row's line holds in the file an earlier version kept them in, readers finding every
// row answered before them, rows an earlier process left in that file, a file another process
// holds, and rows whose commit fails.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "audit/chain.h"
#include "audit/queue_file.h"
#include "audit_fixture.h"
#include "core/unique_fd.h"
#include "support/file_text.h"

namespace velmoria::audit::testing {
namespace {

PreparedRow queued_row(const std::string& id, Json payload, std::optional<std::string> source = std::nullopt) {
  auto row = prepare_row(ActionType::McpCall, source, payload, false);
  EXPECT_TRUE(row) << row.error().display();
  row->id = id;
  row->timestamp_utc = "2026-01-02T03:04:05Z";
  return *row;
}

TEST(QueuedLine, ARowReadsBackAsItWasQueued) {
  const std::vector<PreparedRow> rows = {
      queued_row("a", {{"tool", "echo"}}),
      queued_row("b", {{"text", "line one\nline two \"quoted\" \\ tab\t"}}, "mcp_host"),
      queued_row("c", {{"name", "Zoë ✓ 日本"}, {"n", 12.5}, {"list", {1, nullptr, true}}}),
      queued_row("d", Json::object()),
  };
  for (const PreparedRow& row : rows) {
    SCOPED_TRACE(*row.id);
    auto line = queued_line(row);
    ASSERT_TRUE(line) << line.error().display();
    ASSERT_TRUE(line->ends_with('\n'));
    EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line per row";
    auto back = read_queued_line(std::string_view(*line).substr(0, line->size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, row.id);
    EXPECT_EQ(back->timestamp_utc, row.timestamp_utc);
    EXPECT_EQ(back->action, row.action);
    EXPECT_EQ(back->source_workflow, row.source_workflow);
    EXPECT_EQ(back->payload_text, row.payload_text);
    EXPECT_EQ(back->user_confirmed, row.user_confirmed);
    EXPECT_TRUE(back->replayed);
  }
  PreparedRow unstamped = rows[0];
  unstamped.timestamp_utc.reset();
  EXPECT_FALSE(queued_line(unstamped));
}

TEST(QueuedLine, WhatIsNotARowIsRefused) {
  const std::string good =
      R"({"id":"a","timestamp_utc":"t","action_type":"mcp_call","source_workflow":null,"payload":"{}","user_confirmed":false})";
  ASSERT_TRUE(read_queued_line(good));
  for (std::string_view line : {
           std::string_view(good).substr(0, good.size() - 9),  // cut short by a kill in the middle of its write
           std::string_view(""),
           std::string_view("[]"),
           std::string_view(R"({"timestamp_utc":"t","action_type":"mcp_call","source_workflow":null,"payload":"{}","user_confirmed":false})"),
           std::string_view(R"({"id":"a","timestamp_utc":"t","action_type":"no_such_action","source_workflow":null,"payload":"{}","user_confirmed":false})"),
           std::string_view(R"({"id":"a","timestamp_utc":"t","action_type":"mcp_call","source_workflow":7,"payload":"{}","user_confirmed":false})"),
           std::string_view(R"({"id":"a","timestamp_utc":"t","action_type":"mcp_call","source_workflow":null,"payload":{},"user_confirmed":false})"),
           std::string_view(R"({"id":"a","timestamp_utc":"t","action_type":"mcp_call","source_workflow":null,"payload":"{}","user_confirmed":"no"})"),
           std::string_view(R"({"id":"a","timestamp_utc":"t","action_type":"mcp_call","payload":"{}","user_confirmed":false})"),
       })
    EXPECT_FALSE(read_queued_line(line)) << line;
}

TEST(QueueFile, IsHeldByOneClaimAndKeepsItsHoldWhenItsRowsAreReplaced) {
  velmoria::testing::TempDir dir{"velmoria-queue"};
  const auto db = dir / "audit.db";
  auto first = QueueFile::claim(db);
  ASSERT_TRUE(first && *first);
  auto second = QueueFile::claim(db);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "a second claim while the first holds the file";

  QueueFile& file = **first;
  std::string lines;
  for (const char* id : {"r1", "r2", "r3"}) lines += *queued_line(queued_row(id, {{"id", id}}));
  ASSERT_TRUE(file.append(lines));
  auto read = file.read_rows();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);

  ASSERT_TRUE(file.replace(*queued_line(queued_row("r3", {{"id", "r3"}}))));
  EXPECT_TRUE(file.still_at_path());
  read = file.read_rows();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().id, "r3");
  EXPECT_FALSE(std::filesystem::exists(queue_path(db).native() + ".next"));
  auto after_replace = QueueFile::claim(db);
  ASSERT_TRUE(after_replace) << after_replace.error().display();
  EXPECT_FALSE(*after_replace) << "the replaced file is held too";

  ASSERT_TRUE(file.clear());
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(std::filesystem::file_size(queue_path(db)), 0u);
  EXPECT_EQ(std::filesystem::status(queue_path(db)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::filesystem::remove(queue_path(db));
  EXPECT_FALSE(file.still_at_path());
}

class QueuedRowsTest : public AuditTest {
 protected:
  std::string queue(Json payload) {
    auto id = queue_action(context_, ActionType::McpCall, std::string("mcp_host"), payload, false);
    EXPECT_TRUE(id) << (id ? "" : id.error().display());
    return id ? *id : std::string();
  }
  std::vector<std::string> stored_ids() {
    auto store = open_store();
    std::vector<std::string> ids;
    const auto rows = store.list_raw().value();
    for (const auto& row : rows) ids.push_back(row.id);
    return ids;
  }
  // The queue file holds only rows the log has, and no more than the bound it is emptied past.
  void expect_queue_settled() {
    const auto stored = stored_ids();
    const std::set<std::string> in_log(stored.begin(), stored.end());
    const std::string text = velmoria::testing::file_text(queue_path(db_path()));
    EXPECT_LE(text.size(), 64u << 10);
    std::string_view rest = text;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      auto row = read_queued_line(rest.substr(0, end));
      ASSERT_TRUE(row) << rest.substr(0, end);
      EXPECT_TRUE(in_log.contains(*row->id)) << *row->id;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  void expect_intact() {
    auto store = open_store();
    auto report = verify_chain(store);
    EXPECT_TRUE(report.intact) << report.describe();
  }
};

TEST_F(QueuedRowsTest, AReaderFindsEveryRowQueuedBeforeItInOrder) {
  write(ActionType::Ship, {{"n", "before"}});
  // Enough rows that the file passes the size it is emptied past.
  std::vector<std::vector<std::string>> ids(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) ids[t].push_back(queue({{"thread", t}, {"i", i}, {"note", std::string(200, 'n')}}));
    });
  for (auto& thread : threads) thread.join();

  auto stored = stored_ids();
  ASSERT_EQ(stored.size(), 601u);
  // Each thread's rows are in the log in the order it queued them.
  for (const auto& mine : ids) {
    std::size_t at = 0;
    for (const auto& id : stored)
      if (at < mine.size() && id == mine[at]) ++at;
    EXPECT_EQ(at, mine.size());
  }
  expect_intact();
  expect_queue_settled();
}

TEST_F(QueuedRowsTest, RowsAnEarlierProcessLeftGoInOnceEachBeforeNewOnes) {
  const AuditEntry committed = write(ActionType::Ship, {{"n", "committed"}});
  // What a process killed after its commit and before it emptied the file leaves: a row the log
  // has, two it does not, and a last line cut short.
  PreparedRow again = queued_row(committed.id, committed.payload);
  std::string left = *queued_line(again) + *queued_line(queued_row("left-1", {{"n", 1}})) +
                     *queued_line(queued_row("left-2", {{"n", 2}}));
  const std::string cut = *queued_line(queued_row("cut", {{"n", 3}}));
  left += cut.substr(0, cut.size() / 2);
  {
    std::ofstream file(queue_path(db_path()), std::ios::binary);
    file << left;
  }
  const std::string fresh = queue({{"n", "new"}});
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{committed.id, "left-1", "left-2", fresh}));
  expect_intact();
  expect_queue_settled();
}

TEST_F(QueuedRowsTest, AFileAnotherProcessHoldsLeavesRowsWrittenBeforeTheirAnswer) {
  write(ActionType::Ship, {{"n", "first"}});
  UniqueFd held(::open(queue_path(db_path()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

  const std::string id = queue({{"n", "second"}});
  // In the log at once, without waiting for any queue: read on a connection that does not settle.
  auto store = AuditStore::connect(db_path());
  ASSERT_TRUE(store);
  auto rows = store->list_raw();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->back().id, id);
  EXPECT_EQ(std::filesystem::file_size(queue_path(db_path())), 0u);
}

TEST_F(QueuedRowsTest, ARowWhoseCommitFailsIsNotAnsweredAsWritten) {
  write(ActionType::Ship, {{"n", "first"}});
  // The log's folder becomes something no log can be made in (a thing other than a regular file at
  // the log's own name is a damaged log, set aside, and the row would go to a new one).
  const auto folder = db_path().parent_path();
  const auto aside = folder.native() + ".aside";
  std::filesystem::rename(folder, aside);
  { std::ofstream(folder) << "not a folder"; }

  auto refused = queue_action(context_, ActionType::McpCall, std::string("mcp_host"), {{"n", "refused"}}, false);
  EXPECT_FALSE(refused) << "a row that is not on the disk is not answered as written";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(aside) / queue_path(db_path()).filename()))
      << "nothing waits anywhere for a later commit";

  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);
  const std::string after = queue({{"n", "after"}});
  auto stored = stored_ids();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], after);
  expect_intact();
}

}  // namespace
}  // namespace velmoria::audit::testing
