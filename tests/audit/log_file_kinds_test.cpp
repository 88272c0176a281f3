// Every file the log keeps beside it is opened without waiting and only as a regular file: a FIFO,
// a folder, a link, a socket or a device at one of the names is answered at once as the tamper it
// is, and regular files (and a data folder reached through a link) still work as before.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "audit/chain.h"
#include "audit/queue_file.h"
#include "audit_fixture.h"

namespace velmoria::audit::testing {
namespace {

enum class Kind { Fifo, Folder, Link, Socket, Device };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Fifo: return "a FIFO";
    case Kind::Folder: return "a folder";
    case Kind::Link: return "a link";
    case Kind::Socket: return "a socket";
    case Kind::Device: return "a device";
  }
  return "?";
}

// Puts a file of `kind` at `path` (whatever had the name is removed first); false when this system
// does not let the test make one (a device without the right to).
bool plant(const std::filesystem::path& path, Kind kind, const std::filesystem::path& elsewhere) {
  std::error_code ignored;
  // A link leads to a regular file that would read well (a copy of the log): the link itself is
  // what is refused.
  if (kind == Kind::Link)
    std::filesystem::copy_file(path.parent_path() / "audit.db", elsewhere,
                               std::filesystem::copy_options::overwrite_existing, ignored);
  std::filesystem::remove_all(path, ignored);
  switch (kind) {
    case Kind::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Kind::Folder: return std::filesystem::create_directory(path, ignored);
    case Kind::Link: {
      std::error_code failed;
      std::filesystem::create_symlink(elsewhere, path, failed);
      return !failed;
    }
    case Kind::Socket: {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (fd < 0 || path.native().size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
    case Kind::Device: return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  }
  return false;
}

// Runs `work` and waits for it a few seconds at most. A call stuck on a FIFO is freed by opening its
// other end, so that the test still ends; it has failed all the same.
bool answers_promptly(const std::function<void()>& work, const std::filesystem::path& fifo) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread runner([&] {
    work();
    done.set_value();
  });
  const bool prompt = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  return prompt;
}

class LogFileKindsTest : public AuditTest {
 protected:
  // A log at rest in a folder of its own: two rows written, then the process's connection moved to
  // another log, which closes this one (its write-ahead log copied in and removed).
  std::filesystem::path log_at_rest(const std::string& name) {
    use_data_folder(name);
    write(ActionType::Ship, {{"n", 1}});
    write(ActionType::Ship, {{"n", 2}});
    use_data_folder(name + "-other");
    write(ActionType::Ship, {{"other", true}});
    use_data_folder(name);
    return db_path();
  }

  std::vector<RawAuditRow> rows_of(const std::filesystem::path& db) {
    auto store = AuditStore::open(db);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().display());
    return store ? store->list_raw().value_or(std::vector<RawAuditRow>{}) : std::vector<RawAuditRow>{};
  }
};

constexpr Kind kKinds[] = {Kind::Fifo, Kind::Folder, Kind::Link, Kind::Socket, Kind::Device};

// The log's own file and SQLite's journals: the log is set aside as damaged and a new one started,
// whose first row names it; the write goes to the new log.
TEST_F(LogFileKindsTest, AnythingButARegularFileAtTheLogOrAJournalSetsTheLogAside) {
  const char* names[] = {"audit.db", "audit.db-wal", "audit.db-shm", "audit.db-journal"};
  int planted = 0;
  int n = 0;
  for (const char* name : names) {
    for (Kind kind : kKinds) {
      SCOPED_TRACE(std::string(name) + " as " + kind_name(kind));
      const auto db = log_at_rest("log-" + std::to_string(n++));
      const auto at = db.parent_path() / name;
      if (!plant(at, kind, home_ / ("elsewhere-" + std::to_string(n)))) continue;
      ++planted;
      std::optional<Expected<AuditEntry, AuditError>> answer;
      ASSERT_TRUE(answers_promptly(
          [&] {
            answer.emplace(log_action(context_, ActionType::Ship, std::nullopt, {{"after", "plant"}}, true));
            keep_log_heads();  // what a back end does at exit
          },
          at));
      ASSERT_TRUE(answer && *answer) << (answer ? answer->error().display() : "no answer");
      EXPECT_TRUE(name_taken(db.parent_path() / "audit.db.unusable-20260102T030405Z"));
      auto rows = rows_of(db);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].payload["event"], "damaged_log_set_aside");
      EXPECT_EQ(rows[1].id, (*answer)->id);
    }
  }
  EXPECT_GE(planted, 16);  // every kind but perhaps the device, at every name
}

// The head's copy beside the log: an unreadable head, recorded in the log by the next write and
// told as a break by verification, and the thing at the name set aside.
TEST_F(LogFileKindsTest, AnythingButARegularFileAtTheHeadsCopyIsAnUnreadableHead) {
  int n = 0;
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const auto db = log_at_rest("head-" + std::to_string(n++));
    const auto at = anchor_path(db);
    if (!plant(at, kind, home_ / ("elsewhere-" + std::to_string(n)))) continue;

    std::optional<ChainReport> report;
    ASSERT_TRUE(answers_promptly(
        [&] {
          auto store = AuditStore::open(db);
          if (store) report = verify_chain(*store);
        },
        at));
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->intact);
    EXPECT_NE(report->describe().find("head anchor cannot be read"), std::string::npos) << report->describe();

    std::optional<Expected<AuditEntry, AuditError>> answer;
    ASSERT_TRUE(answers_promptly(
        [&] {
          answer.emplace(log_action(context_, ActionType::Ship, std::nullopt, {{"after", "plant"}}, true));
          keep_log_heads();
        },
        at));
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().display() : "no answer");
    auto rows = rows_of(db);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].payload["event"], "head_anchor_unreadable");
    EXPECT_TRUE(name_taken(db.parent_path() / "audit.db.anchor.unusable-20260102T030405Z"));
  }
}

// The queue file an older version left: never waited on, never taken for rows; the row is written.
TEST_F(LogFileKindsTest, AnythingButARegularFileAtTheQueueIsNotTakenAndTheRowIsWritten) {
  int n = 0;
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    const auto db = log_at_rest("queue-" + std::to_string(n++));
    const auto at = queue_path(db);
    if (!plant(at, kind, home_ / ("elsewhere-" + std::to_string(n)))) continue;
    EXPECT_FALSE(QueueFile::claim(db).has_value());
    std::optional<Expected<std::string, AuditError>> answer;
    ASSERT_TRUE(answers_promptly(
        [&] { answer.emplace(queue_action(context_, ActionType::McpCall, std::nullopt, {{"after", "plant"}}, false)); },
        at));
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().display() : "no answer");
    auto rows = rows_of(db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].id, **answer);
  }
}

// What must still work: regular files at every name, left as a stopped process leaves them, and a
// data folder reached through a link. No integrity row, nothing set aside.
TEST_F(LogFileKindsTest, RegularFilesAtEveryNameAndALinkedDataFolderStillWork) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& db)> prepare;
  };
  const std::vector<Case> cases = {
      {"as written", [](const std::filesystem::path&) {}},
      {"an empty journal left by a stopped process",
       [](const std::filesystem::path& db) { ::close(::open((db.native() + "-journal").c_str(), O_CREAT | O_WRONLY, 0600)); }},
      {"an empty queue file",
       [](const std::filesystem::path& db) { ::close(::open(queue_path(db).c_str(), O_CREAT | O_WRONLY, 0600)); }},
      {"no head copy at all", [](const std::filesystem::path& db) { std::filesystem::remove(anchor_path(db)); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto db = log_at_rest("regular-" + std::to_string(n++));
    c.prepare(db);
    LogCapture log;
    auto entry = log_action(context_, ActionType::Ship, std::nullopt, {{"n", 3}}, true);
    ASSERT_TRUE(entry.has_value()) << entry.error().display();
    auto queued = queue_action(context_, ActionType::McpCall, std::nullopt, {{"n", 4}}, false);
    ASSERT_TRUE(queued.has_value()) << queued.error().display();
    auto rows = rows_of(db);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) EXPECT_NE(row.action_type, "audit_integrity") << row.payload.dump();
    EXPECT_FALSE(name_taken(db.parent_path() / "audit.db.unusable-20260102T030405Z"));
    EXPECT_TRUE(log.containing("[audit]").empty()) << ::testing::PrintToString(log.all());
    auto store = AuditStore::open(db).value();
    EXPECT_TRUE(verify_chain(store).intact);
  }

  // The data folder through a link: only the last name of each file is never followed.
  const auto real = home_ / "real-data";
  std::filesystem::create_directories(real);
  std::filesystem::create_symlink(real, home_ / "linked-data");
  use_data_folder("linked-data");
  write(ActionType::Ship, {{"n", 1}});
  write(ActionType::Ship, {{"n", 2}});
  auto rows = rows_of(db_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].action_type, "ship");
  auto head = read_anchor(db_path());
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_TRUE(head->has_value());
}

}  // namespace
}  // namespace velmoria::audit::testing
