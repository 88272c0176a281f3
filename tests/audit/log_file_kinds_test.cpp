// Every file the log keeps beside it is opened without waiting and only as a regular file: a FIFO,
// a folder, a link, a socket or a device at one of the names is answered at once as the tamper it
// is, and regular files (and a data folder reached through a link) still work as before. The one
// link let through is the member's own at the log's name, leading to a regular file of the
// member's: the log moved elsewhere.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "audit/chain.h"
#include "audit/queue_file.h"
#include "audit_fixture.h"
#include "commands/audit/audit.h"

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
      // A link at the log's own name leading to a regular file of the member's is the log moved
      // elsewhere (the table of links below); at a journal's name it is not.
      if (kind == Kind::Link && std::string_view(name) == "audit.db") continue;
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
  EXPECT_GE(planted, 15);  // every kind but perhaps the device, at every name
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

// The log moved elsewhere by the member, with a link left at its name.
class MovedLogTest : public LogFileKindsTest {
 protected:
  static constexpr int kEarlierRows = 11;

  // A log of kEarlierRows rows at rest in a folder of its own, its process's connection closed.
  std::filesystem::path log_of_earlier_rows(const std::string& name) {
    use_data_folder(name);
    for (int i = 0; i < kEarlierRows; ++i) write(ActionType::Ship, {{"n", i}});
    use_data_folder(name + "-other");
    write(ActionType::Ship, {{"other", true}});
    use_data_folder(name);
    EXPECT_FALSE(name_taken(db_path().native() + "-wal")) << "the log is not at rest";
    return db_path();
  }

  // Moves the log's file to `to` (across file systems too) and leaves a link to it at its name.
  void move_log(const std::filesystem::path& db, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(db, to);
    std::filesystem::remove(db);
  }

  // The row ids held by the file at `file`, oldest first.
  std::vector<std::string> ids_in(const std::filesystem::path& file) {
    std::vector<std::string> ids;
    auto database = Database::open_read_only(file);
    EXPECT_TRUE(database.has_value());
    if (!database) return ids;
    auto q = database->prepare("SELECT id FROM audit_log ORDER BY rowid").value();
    while (q.step().value_or(false)) ids.emplace_back(q.column_text(0));
    return ids;
  }

  bool verified_intact() {
    auto verdict = commands::verify_audit_chain(context_);
    EXPECT_TRUE(verdict.has_value()) << (verdict ? std::string() : verdict.error().display());
    return verdict && *verdict;
  }

  bool is_link(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  // Writes after the damage: answered promptly, into a new log at the name that starts by naming
  // the thing set aside, and verification answers that the log changed.
  void expect_set_aside(const std::filesystem::path& db, const std::filesystem::path& watched) {
    std::optional<Expected<AuditEntry, AuditError>> answer;
    ASSERT_TRUE(answers_promptly(
        [&] {
          answer.emplace(log_action(context_, ActionType::Ship, std::nullopt, {{"after", "link"}}, true));
          keep_log_heads();
        },
        watched));
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().display() : "no answer");
    EXPECT_TRUE(is_link(db.parent_path() / "audit.db.unusable-20260102T030405Z")) << "the link was not set aside";
    EXPECT_FALSE(is_link(db));
    auto rows = rows_of(db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].payload["event"], "damaged_log_set_aside");
    EXPECT_EQ(rows[1].id, (*answer)->id);
    EXPECT_FALSE(verified_intact());
  }
};

// What is the log: a link the member owns to a regular file the member owns, wherever it leads,
// through a chain of such links too. The earlier rows verify, the new ones go into the linked file,
// and the link stays.
TEST_F(MovedLogTest, ALinkOfTheMembersToARegularFileOfTheMembersIsTheLog) {
  // Another file system where there is one: the memory file system beside the temporary folder.
  std::filesystem::path other_disk = home_ / "other-disk";
  struct stat home_st {}, shm_st {};
  if (::stat("/dev/shm", &shm_st) == 0 && ::stat(home_.path().c_str(), &home_st) == 0 &&
      shm_st.st_dev != home_st.st_dev && ::access("/dev/shm", W_OK) == 0)
    other_disk = std::filesystem::path("/dev/shm") / home_.path().filename();
  struct Case {
    const char* what;
    // Moves the log and leaves the links; answers the file the log is now in.
    std::function<std::filesystem::path(const std::filesystem::path& db, const std::string& tag)> move;
  };
  const std::vector<Case> cases = {
      {"an absolute link to another folder",
       [&](const std::filesystem::path& db, const std::string& tag) {
         const auto to = home_ / ("moved-" + tag) / "audit.db";
         move_log(db, to);
         std::filesystem::create_symlink(to, db);
         return to;
       }},
      {"a relative link to another folder",
       [&](const std::filesystem::path& db, const std::string& tag) {
         const auto to = db.parent_path() / ("moved-" + tag) / "kept.db";
         move_log(db, to);
         std::filesystem::create_symlink(std::filesystem::path("moved-" + tag) / "kept.db", db);
         return to;
       }},
      {"a link to another file system",
       [&](const std::filesystem::path& db, const std::string& tag) {
         const auto to = other_disk / tag / "audit.db";
         move_log(db, to);
         std::filesystem::create_symlink(to, db);
         return to;
       }},
      {"a chain of two links",
       [&](const std::filesystem::path& db, const std::string& tag) {
         const auto to = home_ / ("moved-" + tag) / "audit.db";
         move_log(db, to);
         const auto middle = home_ / ("middle-" + tag);
         std::filesystem::create_symlink(to, middle);
         std::filesystem::create_symlink(middle, db);
         return to;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "moved-log-" + std::to_string(n++);
    const auto db = log_of_earlier_rows(tag);
    const auto earlier = ids_in(db);
    ASSERT_EQ(earlier.size(), static_cast<std::size_t>(kEarlierRows));
    const auto file = c.move(db, tag);
    EXPECT_TRUE(verified_intact()) << "before any write";

    LogCapture log;
    const auto first = write(ActionType::Ship, {{"after", "move"}});
    const auto second = write(ActionType::FsWrite, {{"after", "move"}}, std::nullopt, true);
    keep_log_heads();
    EXPECT_TRUE(verified_intact()) << ::testing::PrintToString(log.all());
    EXPECT_TRUE(is_link(db)) << "a new file replaced the link";
    EXPECT_FALSE(name_taken(db.parent_path() / "audit.db.unusable-20260102T030405Z"));
    auto ids = ids_in(file);
    ASSERT_EQ(ids.size(), earlier.size() + 2) << "the new rows are not in the linked file";
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), ids.begin()));
    EXPECT_EQ(ids[kEarlierRows], first.id);
    EXPECT_EQ(ids[kEarlierRows + 1], second.id);
    for (const auto& row : rows_of(db)) EXPECT_NE(row.action_type, "audit_integrity") << row.payload.dump();
    EXPECT_TRUE(log.containing("damaged").empty()) << ::testing::PrintToString(log.all());
  }
  std::error_code ignored;
  if (other_disk != home_ / "other-disk") std::filesystem::remove_all(other_disk, ignored);
}

// What stays damage: a link to a FIFO, a folder, a device or nothing, and a chain that ends at
// one. The link is set aside at the next write and a new log started that says so.
TEST_F(MovedLogTest, ALinkToAnythingButARegularFileIsADamagedLog) {
  struct Case {
    const char* what;
    Kind kind;  // what the last link leads to
    bool chained;
    bool dangling;
  };
  const Case cases[] = {
      {"a link to a FIFO", Kind::Fifo, false, false},     {"a link to a folder", Kind::Folder, false, false},
      {"a link to a device", Kind::Device, false, false}, {"a link to a socket", Kind::Socket, false, false},
      {"a link to nothing", Kind::Fifo, false, true},     {"a chain of links to a FIFO", Kind::Fifo, true, false},
      {"a chain of links to nothing", Kind::Fifo, true, true},
  };
  int n = 0;
  int planted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "damaged-link-" + std::to_string(n++);
    const auto db = log_of_earlier_rows(tag);
    const auto target = home_ / ("target-" + tag);
    if (!c.dangling && !plant(target, c.kind, home_ / ("unused-" + tag))) continue;
    ++planted;
    std::filesystem::remove(db);
    if (c.chained) {
      std::filesystem::create_symlink(target, home_ / ("middle-" + tag));
      std::filesystem::create_symlink(home_ / ("middle-" + tag), db);
    } else {
      std::filesystem::create_symlink(target, db);
    }
    ASSERT_NO_FATAL_FAILURE(expect_set_aside(db, c.kind == Kind::Fifo && !c.dangling ? target : home_ / "no-fifo"));
  }
  EXPECT_GE(planted, 6);  // every kind but perhaps the device
}

// Anything not the member's stays damage: a file of another user behind the member's link, and a
// link of another user to the member's own file. Needs the right to give a file away.
TEST_F(MovedLogTest, ALinkOrAFileOfAnotherUserIsADamagedLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root, and this test runs as a user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    bool link_given_away;  // else the file it leads to
  };
  const Case cases[] = {{"the member's link to a file of another user", false},
                        {"a link of another user to the member's file", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "other-user-" + std::to_string(n++);
    const auto db = log_of_earlier_rows(tag);
    const auto to = home_ / ("moved-" + tag) / "audit.db";
    move_log(db, to);
    std::filesystem::create_symlink(to, db);
    const int given = c.link_given_away ? ::lchown(db.c_str(), kOther, kOther) : ::chown(to.c_str(), kOther, kOther);
    ASSERT_EQ(given, 0) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(expect_set_aside(db, home_ / "no-fifo"));
    EXPECT_EQ(ids_in(to).size(), static_cast<std::size_t>(kEarlierRows)) << "a row went into a file not the member's";
  }
}

}  // namespace
}  // namespace velmoria::audit::testing
