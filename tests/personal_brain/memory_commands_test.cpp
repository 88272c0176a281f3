// The three personal memory commands over the in-memory keyring, a tenants index of the test's own
// and a runtime stand-in that must hear nothing: argument checks in their order, the locked and
// sign-in refusals that write nothing, replays, the snapshot as a JSON value, and envelopes that do
// not open reaching the member as the unseal text.
#include <gtest/gtest.h>

#include <fstream>

#include "audit/sqlite_db.h"
#include "auth/personal_plane.h"
#include "commands/personal/personal_memory.h"
#include "personal_brain/memory_store.h"
#include "tenants/scope_world.h"

namespace velmoria::commands {
namespace {

using Type = personal_brain::PersonalMemoryRecordType;
// Store refusals open with this text. A bad scope id answers as a runtime error and the sign-in
// refusal as a bare code, so an expected text also tells which check refused.
const std::string kPrefix = "personal memory store error: ";

class MemoryCommandsTest : public testing::ScopeCommandTest {
 protected:
  const std::string scope = "brain-1";

  // Runs after the test body and before the base fixture is torn down, so the world is still there
  // to ask and no test of this fixture has to assert the silence itself.
  ~MemoryCommandsTest() override { EXPECT_TRUE(world.runtime->requests().empty()) << "a local command used the network"; }

  // Storing again under the same id replaces the credential, which the snapshot test relies on to
  // make an older envelope unreadable. A failed assertion leaves only this helper, not the calling
  // test.
  void unlock(const std::string& id, const std::string& credential) {
    auto stored = auth::store_personal_credential(id, credential);
    ASSERT_TRUE(stored) << stored.error().display();
  }
  std::filesystem::path db_path() const { return personal_brain::personal_memory_db_path(world.context).value(); }
  // A store not yet created counts as zero rows, and its path is not opened. The table name is
  // joined into the statement because SQL cannot bind a table name as a parameter.
  std::int64_t rows(const char* table) const {
    if (!std::filesystem::exists(db_path())) return 0;
    auto db = audit::Database::open(db_path()).value();
    auto q = db.prepare(std::string("SELECT count(*) FROM ") + table).value();
    EXPECT_TRUE(q.step().value());
    return q.column_int64(0);
  }
  // An empty id stands for the fixture's scope, since a default argument cannot name a member of
  // the object.
  auto write(const std::string& key, Type type = Type::Fact, Json content = Json{{"a", 1}}, const std::string& id = "") {
    return run(personal_memory_write(id.empty() ? scope : id, type, key, std::move(content), "body", state));
  }
  // Hands the id on as given, unlike write, so an empty or malformed scope would reach the command
  // unchanged.
  std::string write_error(const std::string& key, const std::string& id) {
    return error_of(personal_memory_write(id, Type::Fact, key, nullptr, "b", state));
  }
};

TEST_F(MemoryCommandsTest, KeysAreCheckedBeforeTheScope) {
  unlock(scope, "credential-1");
  struct Case {
    std::string name, key, scope, error;
  };
  // The first case breaks both rules and gets the key's error, which shows the order. Length is
  // counted in bytes after trimming: 127 letters plus a two-byte accented one make 129 bytes in
  // 128 characters and are refused, while 128 letters inside three bytes of white space are
  // accepted. The wide space U+3000 is trimmed too.
  const std::vector<Case> cases = {
      {"white space only", " \t\u3000 ", "bad scope!", kPrefix + "idempotency_key must not be empty"},
      {"empty", "", scope, kPrefix + "idempotency_key must not be empty"},
      {"129 bytes", std::string(129, 'k'), scope, kPrefix + "idempotency_key must be at most 128 chars"},
      {"129 bytes in fewer characters", std::string(127, 'k') + "\u00e9", scope,
       kPrefix + "idempotency_key must be at most 128 chars"},
      {"bad scope", "k", "bad scope!", "runtime error: invalid scope id"},
      {"129-byte scope", "k", std::string(129, 's'), "runtime error: invalid scope id"},
      {"128 bytes once trimmed", "  " + std::string(128, 'k') + "\n", scope, "<succeeded>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_error(c.key, c.scope), c.error);
  }
  // Only the last case stored a record; the six refusals before it left none.
  EXPECT_EQ(rows("personal_memory_records"), 1);
  // The snapshot commands take no key, so here the scope id alone decides.
  for (const std::string bad : {"", "a/b", "../x"}) {
    EXPECT_EQ(error_of(personal_thread_snapshot_read(bad, state)), "runtime error: invalid scope id");
    EXPECT_EQ(error_of(personal_thread_snapshot_write(bad, Json::array(), state)), "runtime error: invalid scope id");
  }
}

TEST_F(MemoryCommandsTest, AReplayOfATrimmedKeyKeepsTheFirstRecord) {
  unlock(scope, "credential-1");
  auto first = write("  close-out-1 ");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(write_json(*first), (Json{{"ok", true}, {"id", first->id}, {"created", true}}));
  // The key now comes without its spaces and with another type and content. It still matches the
  // first record, so the answer is that record's id with created false, not an error.
  auto replay = write("close-out-1", Type::Outcome, "other content");
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, (PersonalMemoryWriteResult{true, first->id, false}));
  // A key is unique within its scope only: the same key under brain-2 makes a record of its own,
  // although the credential is the same.
  auto elsewhere = [&] {
    unlock("brain-2", "credential-1");
    return write("close-out-1", Type::Fact, nullptr, "brain-2");
  }();
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(elsewhere->created);
  EXPECT_EQ(rows("personal_memory_records"), 2);
}

TEST_F(MemoryCommandsTest, TheSnapshotIsAJsonValueReplacedOnEveryWrite) {
  unlock(scope, "credential-1");
  // An unlocked scope that never stored a thread list is no error; it reads as null.
  auto empty = run(personal_thread_snapshot_read(scope, state));
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(write_json(*empty), (Json{{"ok", true}, {"threads_json", nullptr}}));

  const Json first = Json::array({Json{{"id", "t1"}, {"title", "caf\u00e9"}}});
  // Mixes an integer, a fraction, a null and a string, so the comparison after the read covers how
  // each comes back.
  const Json second = Json::array({Json{{"id", "t2"}, {"messages", Json::array({1, 2.5, nullptr, "x"})}}});
  ASSERT_TRUE(run(personal_thread_snapshot_write(scope, first, state)));
  auto written = run(personal_thread_snapshot_write(scope, second, state));
  ASSERT_TRUE(written);
  EXPECT_EQ(write_json(*written), (Json{{"ok", true}}));
  auto read = run(personal_thread_snapshot_read(scope, state));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->threads_json, second);
  // Two writes leave one row, so a snapshot is replaced and no older one is kept.
  EXPECT_EQ(rows("personal_thread_snapshots"), 1);

  // Any JSON value is stored as given, null included.
  ASSERT_TRUE(run(personal_thread_snapshot_write(scope, nullptr, state)));
  // A stored null and a missing snapshot read alike; a caller cannot tell them apart.
  EXPECT_EQ(run(personal_thread_snapshot_read(scope, state))->threads_json, std::nullopt);
  EXPECT_EQ(write_json(*run(personal_thread_snapshot_read(scope, state))), (Json{{"ok", true}, {"threads_json", nullptr}}));

  // A changed credential reads as the unseal text, never as null.
  unlock(scope, "another credential");
  EXPECT_EQ(error_of(personal_thread_snapshot_read(scope, state)),
            kPrefix + "read: seal: unseal failed \u2014 wrong credential, wrong context, or a tampered envelope");
}

TEST_F(MemoryCommandsTest, AThreadListOverTheSealsLimitIsRefusedAndNothingStored) {
  unlock(scope, "credential-1");
  // A JSON string of n characters is n + 2 bytes compact.
  const std::size_t limit = 1048575;
  // With its two quotes this string is 1048575 bytes, one below 1 MiB, and passes. One more
  // character makes 1048576 and is refused.
  ASSERT_TRUE(run(personal_thread_snapshot_write(scope, std::string(limit - 2, 'x'), state)));
  EXPECT_EQ(error_of(personal_thread_snapshot_write(scope, std::string(limit - 1, 'x'), state)),
            kPrefix + "write: seal: plaintext must be non-empty and shorter than 1 MiB");
  EXPECT_EQ(run(personal_thread_snapshot_read(scope, state))->threads_json, Json(std::string(limit - 2, 'x')));
}

TEST_F(MemoryCommandsTest, ALockedWorkspaceIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(world.index->upsert_inner("acct", auth::LabelUpdate::keep_existing("acct"), true));
  // Account mode with an email set is what turns this scope's refusal from the locked text into
  // the sign-in code.
  ASSERT_TRUE(world.index->update_row("acct", [](auth::TenantRow& row) {
    row.personal_access_mode = "account";
    row.personal_account_email = "me@home.test";
    return true;
  }));
  struct Case {
    std::string scope, memory, snapshot_write, snapshot_read;
  };
  const std::string locked = kPrefix + "personal workspace is locked. Unlock it before ";
  // No credential is stored in this test, so brain-1 itself is among the locked scopes. Each
  // command ends the locked text in its own words, while the sign-in code is the same for the
  // three.
  const std::vector<Case> cases = {
      {scope, locked + "saving to your local brain.", locked + "saving your threads.", locked + "reading your threads."},
      {"velmoria-dev", locked + "saving to your local brain.", locked + "saving your threads.",
       locked + "reading your threads."},
      {"acct", "personal_access:v1:sign_in", "personal_access:v1:sign_in", "personal_access:v1:sign_in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    EXPECT_EQ(write_error("k", c.scope), c.memory);
    EXPECT_EQ(error_of(personal_thread_snapshot_write(c.scope, Json::array(), state)), c.snapshot_write);
    EXPECT_EQ(error_of(personal_thread_snapshot_read(c.scope, state)), c.snapshot_read);
  }
  EXPECT_FALSE(std::filesystem::exists(db_path())) << "a locked command created the store";
}

TEST_F(MemoryCommandsTest, AFileThatIsNotADatabaseIsNamedAndLeftAsItWas) {
  unlock(scope, "credential-1");
  // The foreign file has to be in place before the first command opens the store, and writing it
  // needs the directory.
  std::filesystem::create_directories(db_path().parent_path());
  // A SQLite 3 database begins with "SQLite format 3", so this header cannot pass for one.
  const std::string foreign = "SQLite format 2\nnot ours";
  { std::ofstream(db_path()) << foreign; }
  const std::string error = error_of(personal_thread_snapshot_read(scope, state));
  // Only the start is compared, since the rest is SQLite's own wording.
  EXPECT_EQ(error.rfind(kPrefix + "open: sqlite: ", 0), 0u) << error;
  std::ifstream in(db_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), foreign);
}

TEST(MemoryRecordType, ReadsANameOrAnObjectOfOneNullKey) {
  struct Case {
    Json input;
    std::optional<Type> expected;
  };
  // Names match in lower case only. The object form needs exactly one key, a known name, with null
  // as its value: a payload, a second key or an unknown name is refused.
  const std::vector<Case> cases = {
      {"fact", Type::Fact},
      {"decision", Type::Decision},
      {Json{{"outcome", nullptr}}, Type::Outcome},
      {"Fact", std::nullopt},
      {"note", std::nullopt},
      {Json{{"fact", 1}}, std::nullopt},
      {Json{{"fact", nullptr}, {"decision", nullptr}}, std::nullopt},
      {Json{{"note", nullptr}}, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({"fact"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto read = read_json<Type>(c.input);
    EXPECT_EQ(read ? std::optional<Type>(*read) : std::nullopt, c.expected);
  }
  // Writing gives the plain name, not the object form.
  EXPECT_EQ(write_json(Type::Decision), Json("decision"));
}

}  // namespace
}  // namespace velmoria::commands
