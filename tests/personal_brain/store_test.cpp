// The sealed store over real SQLite files: replays, snapshots replaced in place, envelopes that do
// not open (another credential, another scope, tampered, truncated, stored as text), the seal's
// length limit and a file that is not a database, which is left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "audit/sqlite_db.h"
#include "auth/personal_memory_seal.h"
#include "core/text/uuid.h"
#include "personal_brain/memory_store.h"
#include "support/temp_dir.h"

namespace velmoria::personal_brain {
namespace {

using Type = PersonalMemoryRecordType;
// Wrong credential, wrong scope and changed bytes share this one sentence, so the table of bad
// envelopes expects the same text for all of them.
const std::string kUnseal = "seal: unseal failed \u2014 wrong credential, wrong context, or a tampered envelope";
// Given for an envelope whose length or version byte already rules it out.
const std::string kMalformed = "seal: envelope is malformed (truncated or unknown version)";

// Each test gets its own directory and database file. The helpers reach that file either through
// the store or through a plain SQLite connection that sees the sealed bytes.
class StoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir{"personal-memory"};
  // Initialised from dir, so it has to be declared after it.
  std::filesystem::path path = dir / "personal_memory.db";

  // Opens the file anew on each call, so what one store wrote and another reads has passed through
  // the file.
  PersonalMemoryStore store() {
    auto opened = PersonalMemoryStore::open(path);
    EXPECT_TRUE(opened) << opened.error().display();
    return std::move(*opened);
  }
  // Goes round the store, to inspect rows as they lie on disk and to plant rows the store would
  // not write.
  audit::Database raw() { return audit::Database::open(path).value(); }
  // Reads the first column of the first row, so the query must yield a row, as count(*) does even
  // on an empty table.
  std::int64_t count(const char* sql) {
    auto db = raw();
    auto q = db.prepare(sql).value();
    EXPECT_TRUE(q.step().value());
    return q.column_int64(0);
  }
  // The stored row of (scope, key): record type and envelope bytes.
  std::pair<std::string, std::string> row(const std::string& scope, const std::string& key) {
    auto db = raw();
    auto q = db.prepare("SELECT record_type, envelope FROM personal_memory_records WHERE scope_id=?1 AND idempotency_key=?2")
                 .value();
    EXPECT_TRUE(q.bind_text(1, scope));
    EXPECT_TRUE(q.bind_text(2, key));
    EXPECT_TRUE(q.step().value());
    // Copied into strings here, because SQLite's column memory does not outlive the statement.
    return {std::string(q.column_text(0)), std::string(q.column_blob(1))};
  }
  void exec(const std::string& sql) {
    auto db = raw();
    // A fatal assertion in a helper leaves only the helper; the calling test runs on, marked as
    // failed.
    ASSERT_TRUE(db.exec(sql.c_str()));
  }
  std::string read_error(const std::string& credential, const std::string& scope) {
    auto read = store().read_thread_snapshot(credential, scope);
    // A successful read gives a marker that equals no error text, so a case expecting an error
    // cannot pass by reading.
    return read ? "<read>" : read.error().display();
  }
};

TEST_F(StoreTest, ARecordIsWrittenOnceAndAReplayLeavesItUnchanged) {
  auto s = store();
  auto first = s.write_record("cred", "scope-a", Type::Fact, "k1", R"({"content":1,"body":"b"})", "2026-01-01T00:00:00Z");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->created);
  EXPECT_TRUE(text::is_canonical_uuid4(first->id)) << first->id;
  // Type and envelope bytes are kept for comparison after the replay.
  const auto before = row("scope-a", "k1");
  EXPECT_EQ(before.first, "fact");
  // The envelope opens only as a fact of scope-a.
  EXPECT_EQ(auth::personal_memory_seal::unseal("cred", "scope-a|fact", before.second).value(),
            R"({"content":1,"body":"b"})");
  // The context is the scope and the record type joined by a bar, so the right credential and the
  // same bytes still fail under another type.
  EXPECT_FALSE(auth::personal_memory_seal::unseal("cred", "scope-a|decision", before.second));

  // Type, content and time all differ; only scope and key match, and those alone make it a replay.
  // It succeeds with created false and the first id.
  auto replay = s.write_record("cred", "scope-a", Type::Outcome, "k1", R"({"content":2,"body":"c"})", "2027-01-01T00:00:00Z");
  ASSERT_TRUE(replay);
  EXPECT_FALSE(replay->created);
  EXPECT_EQ(replay->id, first->id);
  // Byte equality shows the envelope was not even sealed again.
  EXPECT_EQ(row("scope-a", "k1"), before);

  // The key is unique within a scope, not across the file, so the same k1 makes a second row here.
  auto other_scope = s.write_record("cred", "scope-b", Type::Fact, "k1", "{}", "2026-01-01T00:00:00Z");
  ASSERT_TRUE(other_scope);
  EXPECT_TRUE(other_scope->created);
  EXPECT_NE(other_scope->id, first->id);
  EXPECT_EQ(count("SELECT count(*) FROM personal_memory_records"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM personal_memory_records WHERE inserted_at > 0"), 2);
}

// Six threads, each with its own store on the same file, write different bodies under one key. One
// must create the row and the others must be answered as replays, not with a lock error.
TEST_F(StoreTest, ConcurrentWritersOfOneKeyMakeOneRow) {
  (void)store();  // the schema first, so no writer races the creation of the tables
  constexpr int kWriters = 6;
  // Sized before the threads start; each thread touches only its own index, so no lock is needed.
  std::vector<RecordWrite> answers(kWriters);
  std::vector<std::string> failures(kWriters);
  {
    // The threads join when this inner block ends, which makes the answers readable below.
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&, i] {
        auto s = PersonalMemoryStore::open(path);
        if (!s) return void(failures[i] = s.error().display());
        // The body carries the writer's number, so the writers differ in content and agree only in
        // scope and key.
        auto w = s->write_record("cred", "scope", Type::Decision, "same", "{\"n\":" + std::to_string(i) + "}", "t");
        if (w) answers[i] = *w;
        else failures[i] = w.error().display();
      });
  }
  int created = 0;
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(failures[i], "") << i;
    created += answers[i].created ? 1 : 0;
    // The losers must report the winner's id, not one they generated themselves.
    EXPECT_EQ(answers[i].id, answers[0].id);
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(count("SELECT count(*) FROM personal_memory_records"), 1);
}

// A snapshot has one row per scope: the second write replaces both the envelope and the time.
TEST_F(StoreTest, ASnapshotIsReplacedInPlaceAndAbsentReadsAsNone) {
  auto s = store();
  auto none = s.read_thread_snapshot("cred", "scope");
  // The outer result says the read worked and the inner optional says nothing is stored; a bad
  // envelope fails the outer one instead.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  ASSERT_TRUE(s.write_thread_snapshot("cred", "scope", "[1]", "2026-01-01T00:00:00Z"));
  ASSERT_TRUE(s.write_thread_snapshot("cred", "scope", "[2]", "2026-01-02T00:00:00Z"));
  EXPECT_EQ(s.read_thread_snapshot("cred", "scope").value(), std::optional<std::string>("[2]"));
  EXPECT_EQ(count("SELECT count(*) FROM personal_thread_snapshots"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM personal_thread_snapshots WHERE updated_at_utc='2026-01-02T00:00:00Z'"), 1);
}

TEST_F(StoreTest, AnEnvelopeThatDoesNotOpenIsAnErrorNeverNone) {
  ASSERT_TRUE(store().write_thread_snapshot("cred", "scope-a", "[1]", "t"));
  // A copy of scope-a's snapshot envelope under another scope, changed by `change`.
  auto copy_as = [&](const std::string& scope, const std::function<void(std::string&)>& change) {
    auto db = raw();
    auto q = db.prepare("SELECT envelope FROM personal_thread_snapshots WHERE scope_id='scope-a'").value();
    ASSERT_TRUE(q.step().value());
    std::string envelope(q.column_blob(0));
    // Works on a local copy, so the row of scope-a keeps its good bytes for the check at the end.
    change(envelope);
    auto insert = db.prepare("INSERT INTO personal_thread_snapshots VALUES (?1, ?2, 't')").value();
    ASSERT_TRUE(insert.bind_text(1, scope));
    // Bound as a blob, because a text value is refused with another error before any unsealing.
    ASSERT_TRUE(insert.bind_blob(2, envelope));
    ASSERT_TRUE(insert.step());
  };
  copy_as("scope-b", [](std::string&) {});
  // Flips the lowest bit of one byte. Length and version stay valid, so the envelope fails in
  // unsealing and not as malformed.
  copy_as("scope-t", [](std::string& e) { e[40] = static_cast<char>(e[40] ^ 1); });
  // The first byte is the version, and 2 is not a known one.
  copy_as("scope-v", [](std::string& e) { e[0] = 2; });
  // 44 bytes is one short of the smallest envelope, so its length alone refuses it.
  copy_as("scope-s", [](std::string& e) { e.resize(44); });
  // A quoted SQL literal is stored with the type text.
  exec("INSERT INTO personal_thread_snapshots VALUES ('scope-x', 'not a blob', 't')");
  // A fact of scope-r copied into the snapshot table.
  ASSERT_TRUE(store().write_record("cred", "scope-r", Type::Fact, "k", "[1]", "t"));
  // The scope and credential stay right here; only the kind sealed into the context differs, and
  // that alone must stop it from opening.
  exec("INSERT INTO personal_thread_snapshots SELECT scope_id, envelope, 't' FROM personal_memory_records");

  struct Case {
    std::string name, credential, scope, error;
  };
  const std::vector<Case> cases = {
      {"another credential", "changed", "scope-a", kUnseal},
      {"moved to another scope", "cred", "scope-b", kUnseal},
      {"a record passed off as a snapshot", "cred", "scope-r", kUnseal},
      {"tampered", "cred", "scope-t", kUnseal},
      {"one byte short of the smallest envelope", "cred", "scope-s", kMalformed},
      {"unknown version", "cred", "scope-v", kMalformed},
      {"stored as text", "cred", "scope-x", "sqlite: the stored snapshot is not a blob"},
      {"empty credential", "", "scope-a", "seal: personal credential must be non-empty"},
  };
  // Each case opens the store again, and the error must match word for word.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.credential, c.scope), c.error);
  }
  // Nothing above changed the good snapshot.
  EXPECT_EQ(store().read_thread_snapshot("cred", "scope-a").value(), std::optional<std::string>("[1]"));
}

TEST_F(StoreTest, TheSealsLengthLimitHoldsAndARefusedWriteStoresNothing) {
  auto s = store();
  const std::size_t limit = auth::personal_memory_seal::kMaxPlaintextBytes;
  // 1 MiB less one byte: 1024 * 1024 - 1 = 1048575. The next statement stores exactly that much,
  // and one byte more is refused.
  ASSERT_EQ(limit, 1048575u);
  EXPECT_TRUE(s.write_thread_snapshot("cred", "fits", std::string(limit, 'x'), "t"));
  const std::string too_long = "seal: plaintext must be non-empty and shorter than 1 MiB";
  auto over = s.write_thread_snapshot("cred", "over", std::string(limit + 1, 'x'), "t");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), too_long);
  auto over_record = s.write_record("cred", "over", Type::Fact, "k", std::string(limit + 1, 'x'), "t");
  ASSERT_FALSE(over_record);
  EXPECT_EQ(over_record.error().display(), too_long);
  // Empty text breaks the lower end of the same range and gets the same sentence.
  auto empty = s.write_thread_snapshot("cred", "over", "", "t");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), too_long);
  // Filtered by scope, because the snapshot under fits was rightly stored.
  EXPECT_EQ(count("SELECT count(*) FROM personal_thread_snapshots WHERE scope_id='over'"), 0);
  // No filter is needed: the only record write in this test was refused.
  EXPECT_EQ(count("SELECT count(*) FROM personal_memory_records"), 0);
}

TEST_F(StoreTest, TheFileIsTheMembersAloneAndAForeignFileIsLeftAlone) {
  (void)store();
  // The keyword struct is required, since stat also names the function.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string foreign = "this is not a database, and it is the member's\n";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // store opens the file.
  std::ofstream(path, std::ios::trunc) << foreign;
  auto opened = PersonalMemoryStore::open(path);
  ASSERT_FALSE(opened);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of SQLite's message is left open.
  EXPECT_EQ(opened.error().display().rfind("sqlite: ", 0), 0u) << opened.error().display();
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), foreign);

  // A deleted file comes back empty.
  std::filesystem::remove(path);
  // Opening creates the file and its tables again, so the read succeeds and finds nothing.
  auto again = store().read_thread_snapshot("cred", "scope");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::nullopt);
}

TEST(StorePath, TheProductFolderIsCreatedOrTheFailureNamed) {
  testing::TempDir dir{"personal-memory-path"};
  // Variables come from this map and not from the process, so the machine's own data directory
  // plays no part.
  auto env = std::make_shared<MapEnvironment>();
  env->set("XDG_DATA_HOME", (dir / "data").string());
  Context context{env, std::make_shared<FakeClock>()};
  auto path = personal_memory_db_path(context);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "personal_memory.db");
  EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));

  std::ofstream(dir / "file") << "x";
  // The data directory now names a regular file, so no folder can be created beneath it and the
  // error is an io one.
  env->set("XDG_DATA_HOME", (dir / "file").string());
  auto blocked = personal_memory_db_path(context);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().display().rfind("io: ", 0), 0u);

  // With no variables set there is nothing to derive a directory from, which is a different error
  // from one that cannot be created.
  Context nowhere{std::make_shared<MapEnvironment>(), std::make_shared<FakeClock>()};
  auto none = personal_memory_db_path(nowhere);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "could not resolve OS-standard app data directory");
}

TEST(StoreTime, NowIsRfc3339UtcWithAFractionOnlyWhenThereIsOne) {
  // Midnight of 3 February 2026 plus four hours, a whole second, so no fraction is printed.
  auto clock = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 2 / 3} + std::chrono::hours{4});
  Context context{std::make_shared<MapEnvironment>(), clock};
  EXPECT_EQ(now_utc_iso8601(context), "2026-02-03T04:00:00Z");
  // The context shares this clock, so the step shows at once: 250 ms prints as .25, without the
  // trailing zero.
  clock->advance(std::chrono::milliseconds{250});
  EXPECT_EQ(now_utc_iso8601(context), "2026-02-03T04:00:00.25Z");
}

}  // namespace
}  // namespace velmoria::personal_brain
