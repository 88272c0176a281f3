// Writing the local audit log: the table as stored, the rolling hash and how rows chain, the
// append-only triggers, concurrent writers, awkward payloads and the failures that write nothing.
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "audit/canonical_json.h"
#include "audit/chain.h"
#include "audit_fixture.h"
#include "core/atomic_file.h"
#include "core/state_file.h"
#include "core/text/redact.h"
#include "support/named_secrets.h"
#include "core/text/sha256.h"

namespace velmoria::audit::testing {
namespace {

TEST(RollingHash, PreImageIsBarSeparatedFieldsAfterTheSeed) {
  EXPECT_EQ(compute_rolling_hash(std::nullopt, "id-1", "2026-01-02T03:04:05Z", "shell_exec", std::nullopt, "{}", false),
            text::sha256_hex("genesis|id-1|2026-01-02T03:04:05Z|shell_exec||{}|0"));
  EXPECT_EQ(compute_rolling_hash(std::string_view("ab"), "i", "t", "ship", std::string_view("wf"), "[1]", true),
            text::sha256_hex("ab|i|t|ship|wf|[1]|1"));
  // An absent and an empty source workflow hash alike.
  EXPECT_EQ(compute_rolling_hash(std::nullopt, "i", "t", "ship", std::string_view(""), "{}", true),
            compute_rolling_hash(std::nullopt, "i", "t", "ship", std::nullopt, "{}", true));
}

TEST_F(AuditTest, RowsAreStoredAsWrittenAndChainedFromTheSeed) {
  auto first = write(ActionType::ShellExec, {{"cmd", "ls"}, {"args", {"-la"}}});
  clock_->advance(120ms);
  auto second = write(ActionType::FsWrite, {{"path", "/w/a.txt"}}, "agent-run", true);

  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.id[14], '4');
  EXPECT_EQ(first.timestamp_utc, "2026-01-02T03:04:05Z");
  EXPECT_EQ(second.timestamp_utc, "2026-01-02T03:04:05.12Z");
  EXPECT_EQ(first.rolling_hash, compute_rolling_hash(std::nullopt, first.id, first.timestamp_utc, "shell_exec",
                                                     std::nullopt, R"({"args":["-la"],"cmd":"ls"})", false));
  EXPECT_EQ(second.rolling_hash,
            compute_rolling_hash(first.rolling_hash, second.id, second.timestamp_utc, "fs_write",
                                 std::string_view("agent-run"), R"({"path":"/w/a.txt"})", true));
  // Each answer carries its own row's payload as stored.
  EXPECT_EQ(first.payload, parse_json(R"({"args":["-la"],"cmd":"ls"})").value());
  EXPECT_EQ(second.payload, parse_json(R"({"path":"/w/a.txt"})").value());

  auto db = Database::open(db_path());
  auto q = db->prepare(
      "SELECT id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash, "
      "typeof(inserted_at) FROM audit_log ORDER BY rowid");
  ASSERT_TRUE(q->step().value());
  EXPECT_EQ(q->column_text(0), first.id);
  EXPECT_EQ(q->column_text(2), "shell_exec");
  EXPECT_TRUE(q->column_is_null(3));
  EXPECT_EQ(q->column_text(4), R"({"args":["-la"],"cmd":"ls"})");
  EXPECT_EQ(q->column_int64(5), 0);
  EXPECT_EQ(q->column_text(6), first.rolling_hash);
  EXPECT_EQ(q->column_text(7), "integer");
  ASSERT_TRUE(q->step().value());
  EXPECT_EQ(q->column_text(3), "agent-run");
  EXPECT_EQ(q->column_int64(5), 1);
  EXPECT_FALSE(q->step().value());
}

TEST_F(AuditTest, MemberOrderDoesNotMatterAndLongStringsNeverReachTheDatabase) {
  auto a = write(ActionType::McpCall, Json::parse(R"({"z":1,"a":{"y":2,"b":3}})"));
  auto b = write(ActionType::McpCall, Json::parse(R"({"a":{"b":3,"y":2},"z":1})"));
  EXPECT_EQ(canonical_text(a.payload).value(), R"({"a":{"b":3,"y":2},"z":1})");
  EXPECT_EQ(canonical_text(b.payload).value(), canonical_text(a.payload).value());

  const std::string megabyte(1 << 20, 'x');
  auto big = write(ActionType::AgentToolCall, {{"output", megabyte}});
  EXPECT_EQ(big.payload["output"], "sha256:" + text::sha256_hex(megabyte));
  EXPECT_LT(std::filesystem::file_size(db_path()), 64u * 1024);
}

TEST_F(AuditTest, IllFormedUtf8InAPayloadIsStoredRepairedAndStillVerifies) {
  auto entry = write(ActionType::ShellExec, {{"cmd", std::string("echo \xff\xfe")}, {std::string("k\xc3"), 1}});
  EXPECT_EQ(entry.payload["cmd"], "echo \xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_TRUE(entry.payload.contains("k\xef\xbf\xbd"));
  auto store = open_store();
  EXPECT_TRUE(verify_chain(store).intact);
}

TEST_F(AuditTest, TriggersRefuseUpdateAndDelete) {
  write(ActionType::Ship, Json::object());
  auto db = Database::open(db_path());
  auto update = db->exec("UPDATE audit_log SET user_confirmed = 1");
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error().message, "audit_log is append-only: UPDATE refused");
  auto remove = db->exec("DELETE FROM audit_log");
  ASSERT_FALSE(remove.has_value());
  EXPECT_EQ(remove.error().message, "audit_log is append-only: DELETE refused");
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(AuditTest, AFailedPreviousHashReadFailsTheWriteInsteadOfRestartingTheChain) {
  write(ActionType::Ship, Json::object());
  auto store = open_store();
  // Deny reading the hash column, as a damaged or locked-down database would refuse it.
  sqlite3_set_authorizer(
      store.database().raw(),
      [](void*, int action, const char* table, const char* column, const char*, const char*) {
        bool hash_read = action == SQLITE_READ && table && column && std::string_view(column) == "rolling_hash";
        return hash_read ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  auto appended = store.append(*clock_, ActionType::Ship, std::nullopt, Json::object(), true);
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().display(), "sqlite: access to audit_log.rolling_hash is prohibited");
  EXPECT_EQ(count_rows(), 1);
  // The connection is usable again once the read works.
  sqlite3_set_authorizer(store.database().raw(), nullptr, nullptr);
  EXPECT_TRUE(store.append(*clock_, ActionType::Ship, std::nullopt, Json::object(), true).has_value());
  EXPECT_TRUE(verify_chain(store).intact);
}

TEST_F(AuditTest, AClockSteppedBackNeitherReordersTheChainNorReadsAsTampering) {
  write(ActionType::Ship, {{"n", 1}});
  write(ActionType::Ship, {{"n", 2}});
  // The second row was written while the system clock was a day behind.
  tamper("UPDATE audit_log SET inserted_at = inserted_at - 86400 WHERE rowid = (SELECT MAX(rowid) FROM audit_log)");
  clock_->set(fixed_time() - 24h);
  write(ActionType::Ship, {{"n", 3}});
  auto store = open_store();
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, 3u);
}

TEST_F(AuditTest, ConcurrentWritersAllSucceedAndChainOneAfterAnother) {
  constexpr int kThreads = 6, kEach = 15;
  std::vector<std::jthread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!log_action(context_, ActionType::RouterInvoke, "thread", {{"t", t}, {"i", i}}, false)) ++failures;
    });
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(count_rows(), kThreads * kEach);
  auto store = open_store();
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
}

TEST_F(AuditTest, FailuresWriteNothingAndEachIsLogged) {
  LogCapture log;
  {
    auto bare = std::make_shared<MapEnvironment>();
    auto r = log_action(Context(bare, clock_), ActionType::Ship, std::nullopt, Json::object(), false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "could not resolve OS-standard app data directory");
  }
  {
    std::ofstream(home_ / "not-a-folder") << "x";
    auto env = std::make_shared<MapEnvironment>();
    env->set("XDG_DATA_HOME", (home_ / "not-a-folder").string());
    auto r = log_action(Context(env, clock_), ActionType::Ship, std::nullopt, Json::object(), false);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().display().starts_with("io: ")) << r.error().display();
  }
  {
    // A log SQLite cannot open, nor set aside (a folder where the log should be would be): the
    // product folder's own name held by a link looping onto itself.
    use_data_folder("looping");
    std::filesystem::create_directories(data_);
    std::filesystem::create_symlink("Velmoria Studio.dev", db_path().parent_path());
    auto r = log_action(context_, ActionType::Ship, std::nullopt, Json::object(), false);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().display().starts_with("io: ")) << r.error().display();
  }
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "[audit] could not write a ship row: could not resolve OS-standard app data directory",
                            "[audit] could not write a ship row: io: Not a directory",
                            "[audit] could not write a ship row: io: Too many levels of symbolic links"}));
}

TEST_F(AuditTest, ADamagedDatabaseIsSetAsideAndANewLogNamesIt) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    bool some_rows_readable;
  };
  const Case cases[] = {
      {"cut to half its size",
       [](const std::filesystem::path& db) { std::filesystem::resize_file(db, std::filesystem::file_size(db) / 2); },
       true},
      {"overwritten with text", [](const std::filesystem::path& db) { std::ofstream(db) << std::string(8192, 'x'); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(db_path().parent_path());
    std::vector<std::string> hashes;
    for (int i = 0; i < 150; ++i)
      hashes.push_back(write(ActionType::ShellExec, {{"cmd", std::string(150, 'c')}, {"i", i}}).rolling_hash);
    const auto rows_before = count_rows();  // and a row telling the case before went missing
    // Damage at rest: the rows moved from the write-ahead log into the file, as closing does.
    ASSERT_TRUE(Database::open(db_path())->exec("PRAGMA wal_checkpoint(TRUNCATE)").has_value());
    c.damage(db_path());
    const auto damaged_size = std::filesystem::file_size(db_path());

    LogCapture log;
    auto entry = log_action(context_, ActionType::Ship, std::nullopt, {{"after", "damage"}}, true);
    ASSERT_TRUE(entry.has_value()) << entry.error().display();
    ASSERT_EQ(log.containing("is damaged").size(), 1u) << ::testing::PrintToString(log.all());

    const std::string aside_name = "audit.db.unusable-20260102T030405Z";
    const auto aside = db_path().parent_path() / aside_name;
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(std::filesystem::file_size(aside), damaged_size);  // kept as it was

    auto store = open_store();
    auto rows = store.list_raw().value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action_type, "audit_integrity");
    const Json& notice = rows[0].payload;
    EXPECT_EQ(notice["event"], "damaged_log_set_aside");
    EXPECT_EQ(notice["set_aside"], aside_name);
    EXPECT_EQ(notice["anchor_rows"], rows_before);
    EXPECT_EQ(notice["anchor_last_hash"], hashes.back());
    auto readable = notice["readable_rows"].get<std::size_t>();
    if (c.some_rows_readable) {
      ASSERT_GT(readable, 0u);
      ASSERT_LT(readable, 150u);
      EXPECT_EQ(notice["last_readable_hash"], hashes[readable - 1]);
    } else {
      EXPECT_EQ(readable, 0u);
      EXPECT_TRUE(notice["last_readable_hash"].is_null());
    }
    EXPECT_EQ(rows[1].id, entry->id);
    auto report = verify_chain(store);
    EXPECT_TRUE(report.intact) << report.describe();
    EXPECT_EQ(report.rows_checked, 2u);
  }
}

TEST_F(AuditTest, TheHeadFollowsEveryWriteAndALaggingOneIsNoBreak) {
  auto store = open_store();
  auto head = [&] { return store.stored_head().value(); };
  auto first = write(ActionType::Ship, {{"n", 1}});
  auto second = write(ActionType::Ship, {{"n", 2}});
  ASSERT_TRUE(head().has_value());
  EXPECT_EQ(*head(), (AuditAnchor{2, second.rolling_hash}));
  // The copy beside the log: the first write's head at once, later ones at most once a second.
  auto outside = read_anchor(db_path());
  ASSERT_TRUE(outside && *outside);
  EXPECT_TRUE(**outside == (AuditAnchor{1, first.rolling_hash}) || **outside == *head()) << (*outside)->rows;

  // A row another client (an older version, say) chained without moving the head.
  std::string hash = compute_rolling_hash(second.rolling_hash, "00000000-0000-4000-8000-000000000003",
                                          "2026-01-02T03:04:05Z", "ship", std::nullopt, "{}", false);
  tamper("INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, "
         "rolling_hash) VALUES ('00000000-0000-4000-8000-000000000003', '2026-01-02T03:04:05Z', 'ship', NULL, '{}', "
         "0, '" + hash + "')");
  EXPECT_TRUE(verify_chain(store).intact);
  auto fourth = write(ActionType::Ship, {{"n", 4}});
  EXPECT_EQ(count_rows(), 4);  // no notice row
  EXPECT_EQ(*head(), (AuditAnchor{4, fourth.rolling_hash}));

  // A log no write of this version reached: it verifies, and its first write counts the rows there.
  tamper("DROP TRIGGER audit_head_no_delete; DELETE FROM audit_head");
  std::filesystem::remove(anchor_path(db_path()));
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact);
  EXPECT_FALSE(report.anchored);
  auto other = AuditStore::open(db_path()).value();
  ASSERT_TRUE(other.append(*clock_, ActionType::Ship, std::nullopt, {{"n", 5}}, false).has_value());
  EXPECT_EQ(head()->rows, 5u);

  // A head that cannot be read is a break. A writer that already knows the newest row simply
  // writes it anew; one that does not records the unreadable head in the log.
  tamper("UPDATE audit_head SET rows = 'five'");
  report = verify_chain(store);
  EXPECT_FALSE(report.intact);
  EXPECT_NE(report.describe().find("head anchor cannot be read"), std::string::npos) << report.describe();
  ASSERT_TRUE(other.append(*clock_, ActionType::Ship, std::nullopt, {{"n", 6}}, false).has_value());
  EXPECT_EQ(head()->rows, 6u);
  EXPECT_TRUE(verify_chain(store).intact);

  tamper("UPDATE audit_head SET last_hash = CAST(last_hash AS BLOB)");
  ASSERT_TRUE(store.append(*clock_, ActionType::Ship, std::nullopt, {{"n", 7}}, false).has_value());
  auto rows = store.list_raw().value();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[6].payload["event"], "head_anchor_unreadable");
  EXPECT_EQ(head()->rows, 8u);
  EXPECT_TRUE(verify_chain(store).intact);
}

TEST_F(AuditTest, AnOlderVersionsHeadFileStillCountsAndTheNextWriteFoldsItIntoTheLog) {
  // A log as an older version left it: no head in the log, the head in a file beside it.
  std::vector<AuditEntry> written;
  for (int i = 0; i < 3; ++i) written.push_back(write(ActionType::Ship, {{"n", i}}));
  tamper("DROP TRIGGER audit_head_no_delete; DELETE FROM audit_head");
  auto store = open_store();
  ASSERT_FALSE(store.stored_head().value().has_value());
  ASSERT_TRUE(save_state(anchor_path(db_path()), AuditAnchor{3, written[2].rolling_hash}).has_value());
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_TRUE(report.anchored);

  // Until folded, the file still finds the newest row removed.
  tamper("DELETE FROM audit_log WHERE rowid = 3");
  report = verify_chain(store);
  EXPECT_FALSE(report.intact);
  EXPECT_NE(report.describe().find("head anchor records 3"), std::string::npos) << report.describe();
  std::filesystem::remove(db_path());
  std::filesystem::remove(anchor_path(db_path()));

  // The next write checks the file and puts its head into the log; the file, which fits, stays.
  // (The new log starts with a row telling the one before went missing.)
  auto last = write(ActionType::Ship, {{"n", 0}});
  const auto rows_before = static_cast<std::uint64_t>(count_rows());
  tamper("DROP TRIGGER audit_head_no_delete; DELETE FROM audit_head");
  ASSERT_TRUE(save_state(anchor_path(db_path()), AuditAnchor{rows_before, last.rolling_hash}).has_value());
  ASSERT_TRUE(AuditStore::open(db_path())->append(*clock_, ActionType::Ship, std::nullopt, {{"n", 1}}, false));
  EXPECT_EQ(read_anchor(db_path()).value(), (AuditAnchor{rows_before, last.rolling_hash}));
  EXPECT_EQ(count_rows(), static_cast<std::int64_t>(rows_before) + 1);  // it fitted: no notice row
  auto reopened = open_store();
  EXPECT_EQ(reopened.stored_head().value()->rows, rows_before + 1);
  EXPECT_TRUE(verify_chain(reopened).intact);

  // A file that does not fit the log is recorded in it and kept aside.
  tamper("DROP TRIGGER audit_head_no_delete; DELETE FROM audit_head");
  ASSERT_TRUE(save_state(anchor_path(db_path()), AuditAnchor{9, std::string(64, 'a')}).has_value());
  auto appended = AuditStore::open(db_path())->append(*clock_, ActionType::Ship, std::nullopt, {{"n", 2}}, false);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->payload, Json({{"n", 2}}));  // the answer is the row asked for, not the notice before it
  auto rows = reopened.list_raw().value();
  ASSERT_EQ(rows.size(), rows_before + 3);
  EXPECT_EQ(rows[rows_before + 1].payload["event"], "head_anchor_not_in_log");
  EXPECT_EQ(rows[rows_before + 1].payload["anchor_rows"], 9);
  EXPECT_TRUE(std::filesystem::exists(db_path().parent_path() / "audit.db.anchor.unusable-20260102T030405Z"));
  EXPECT_TRUE(verify_chain(reopened).intact);
}

TEST_F(AuditTest, PayloadsAndSourcesAreRedactedLikeTheApplicationLog) {
  struct Case {
    const char* what;
    Json payload;
    Json stored;
  };
  const Case cases[] = {
      {"assignment in a text", {{"detail", "token=abc123secretvalue"}}, {{"detail", "token=[redacted]"}}},
      {"secret-looking member", {{"token", "abc123secretvalue"}}, {{"token", "[redacted]"}}},
      {"nested member", {{"auth", {{"password", "hunter2"}}}}, {{"auth", {{"password", "[redacted]"}}}}},
      {"header in an array", {{"headers", {"Authorization: Bearer abcdef0123456789"}}},
       {{"headers", {"Authorization: [redacted]"}}}},
      {"password in a URL", {{"url", "https://me:pw123@example.test/x"}},
       {{"url", "https://me:[redacted]@example.test/x"}}},
      {"secret in a key", {{"api_key=abc123secretvalue", 1}}, {{"api_key=[redacted]", 1}}},
      {"nothing secret", {{"tokens_in", 1200}, {"note", "token count is fine"}, {"path", "/w/keys.txt"}},
       {{"tokens_in", 1200}, {"note", "token count is fine"}, {"path", "/w/keys.txt"}}},
      // As in a logged JSON body, a member named like a credential is hidden whatever it holds;
      // a bare key's short value (a list item's, a dictionary's) is the member's own word.
      {"member named like a secret", {{"api_key", "k1"}}, {{"api_key", "[redacted]"}}},
      {"member named key", {{"key", "user42"}}, {{"key", "user42"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto entry = write(ActionType::AuthEvent, c.payload);
    const Json stored = canonicalize_value(c.stored);  // members in the order the log keeps them
    EXPECT_EQ(entry.payload, stored);
    auto rows = open_store().list_raw().value();
    EXPECT_EQ(rows.back().payload, stored);
  }
  // The application log's own table, not a copy of it.
  const std::string detail = "deploy with token=abc123secretvalue";
  auto entry = write(ActionType::AuthEvent, {{"detail", detail}}, detail);
  EXPECT_EQ(entry.payload["detail"], text::Redactor::shared()->redact(detail));
  EXPECT_EQ(entry.source_workflow, "deploy with token=[redacted]");
  auto store = open_store();
  EXPECT_TRUE(verify_chain(store).intact);
}

// A tool server's start row keeps its command and its environment's names: a secret of plain
// words after a name that surely means one is gone from it, and what is no literal stays.
TEST_F(AuditTest, AToolServersStartRowLosesASecretOfWordsAndKeepsWhatIsNoLiteral) {
  auto start_row = [&](const std::string& command) {
    write(ActionType::McpStart, {{"name", "db-tools"}, {"transport", "stdio"}, {"command", command},
                                 {"env_keys", {"DB_PASSWORD"}}});
    const auto row = open_store().list_raw().value().back();
    EXPECT_EQ(row.payload["name"], "db-tools");
    EXPECT_EQ(row.payload["env_keys"], Json({"DB_PASSWORD"}));
    return row.payload["command"].get<std::string>();
  };
  for (const auto& c : velmoria::testing::named_secrets()) {
    SCOPED_TRACE(c.what);
    const std::string stored = start_row(c.in);
    EXPECT_EQ(stored, c.out);
    EXPECT_EQ(stored.find(c.secret), std::string::npos) << stored;
  }
  for (const std::string& command : velmoria::testing::no_literal_secrets()) EXPECT_EQ(start_row(command), command);
  auto store = open_store();
  EXPECT_TRUE(verify_chain(store).intact);
}

// The stored form is built in one walk (and its text, for a queued row, without a tree); it must
// be, byte for byte, what digesting long strings, redacting and putting in canonical form one after
// the other give, or the chain's text changes.
TEST(StoredPayload, IsWhatDigestRedactionAndCanonicalFormGiveInTurn) {
  const std::string long_text(250, 'x');
  const std::string long_secret = "token=abc123secretvalue " + std::string(220, 'y');
  const Json cases[] = {
      Json::object(),
      Json::array(),
      Json("token=abc123secretvalue"),
      Json(long_secret),
      Json(42),
      Json(nullptr),
      {{"zeta", 1}, {"alpha", {{"mid", true}, {"b", 2.5}, {"a", nullptr}}}, {"Beta", {3, "two", long_text}}},
      {{"key", "k1"}, {"api_key=abc123secretvalue", 1}, {"note", "token count is fine"}},
      // Two names the rules make equal: "api_key=[redacted]" both.
      {{"api_key=first0secret1value", "one"}, {"api_key=second2secret3value", "two"}, {"aaa", 0}},
      {{"headers", {"Authorization: Bearer abcdef0123456789", long_secret, {{"password", "hunter2"}}}}},
      {{"long", long_text}, {"long secret", long_secret}, {"url", "https://me:pw123@example.test/x"}},
      {{std::string("bad \xff name"), std::string("bad \xfe text")}, {"\xc3\xa9t\xc3\xa9", "d\xc3\xa9j\xc3\xa0"}},
      {{"rows", {{{"b", 1}, {"a", 2}}, {{"token", "abc123secretvalue"}, {"c", {1, 2}}}}}},
      // The same with values that are not texts, which the member check passes over.
      {{"api_key=first0secret1value", {1}}, {"api_key=second2secret3value", {{"n", 2}}}, {"m", false}},
      {{"numbers", {-5, 0, std::uint64_t{18446744073709551615u}, 0.1, 1e300, -2.5e-7}}, {"flags", {true, false}}},
      {{"nested", {{"deeper", {{"z", "x-api-key: abc123"}, {"a", Json::array({Json::object()})}}}}}},
  };
  for (const Json& payload : cases) {
    SCOPED_TRACE(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    const Json in_turn = canonicalize_value(redact_payload(hash_long_strings(payload)));
    auto row = prepare_row(ActionType::Ship, std::nullopt, payload, false);
    ASSERT_TRUE(row);
    const Json& stored = row->payload;
    EXPECT_EQ(stored, in_turn);
    auto stored_text = canonical_text(stored);
    auto in_turn_text = canonical_text(in_turn);
    ASSERT_TRUE(stored_text && in_turn_text);
    EXPECT_EQ(*stored_text, *in_turn_text);
    // A queued row's text, written without the tree.
    auto written = stored_payload_text(payload);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, *in_turn_text);
  }
}

// Names (and workflows) the rules leave alone are remembered from row to row; one holding a secret
// must go through them again every time it comes.
TEST(StoredPayload, ANameHoldingASecretIsRedactedEveryTimeItComes) {
  const Json payload = {{"api_key=abc123secretvalue", 1}, {"tokens_in", 2}, {"note", "plain"}};
  const std::string expected = R"({"api_key=[redacted]":1,"note":"plain","tokens_in":2})";
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    auto text = stored_payload_text(payload);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
    // The same for a row's workflow, which recurs as names do.
    auto row = prepare_row(ActionType::Ship, std::string("deploy token=abc123secretvalue"), payload, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->payload.dump(), expected);
    EXPECT_EQ(row->source_workflow, "deploy token=[redacted]");
  }
}

TEST_F(AuditTest, TheDatabaseAndItsJournalAreTheMembersAlone) {
  const mode_t old_mask = ::umask(022);
  write(ActionType::Ship, {{"n", 1}});
  ::umask(old_mask);
  auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
  EXPECT_EQ(mode(db_path()), std::filesystem::perms(0600));
  // The write-ahead log and its index beside it take the database's mode.
  EXPECT_EQ(mode(db_path().string() + "-wal"), std::filesystem::perms(0600));
  EXPECT_EQ(mode(db_path().string() + "-shm"), std::filesystem::perms(0600));

  // A database left readable by everyone is narrowed when next opened.
  std::filesystem::permissions(db_path(), std::filesystem::perms(0644));
  (void)open_store();
  EXPECT_EQ(mode(db_path()), std::filesystem::perms(0600));
}

TEST_F(AuditTest, AWriterHoldingTheLockMakesOthersWaitThenFailBusy) {
  write(ActionType::Ship, Json::object());
  auto holder = Database::open(db_path());
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE").has_value());
  auto started = std::chrono::steady_clock::now();
  auto r = log_action(context_, ActionType::Ship, std::nullopt, Json::object(), false);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "sqlite: database is locked");
  EXPECT_GE(waited, 4900ms);
  ASSERT_TRUE(holder->exec("ROLLBACK").has_value());
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(AuditTest, TriggersDroppedByAnotherClientAreBackForTheNextWrite) {
  write(ActionType::Ship, Json::object());
  tamper("SELECT 1");  // lifts both triggers
  write(ActionType::Ship, Json::object());
  auto db = Database::open(db_path());
  auto update = db->exec("UPDATE audit_log SET user_confirmed = 1");
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error().message, "audit_log is append-only: UPDATE refused");
  EXPECT_FALSE(db->exec("DELETE FROM audit_log").has_value());
}

TEST_F(AuditTest, AFileRemovedOrReplacedBetweenWritesIsNeverWrittenBlind) {
  auto first = write(ActionType::Ship, {{"n", 1}});
  std::filesystem::remove(db_path());
  auto second = write(ActionType::Ship, {{"n", 2}});
  // A new log: it starts a chain of its own, after a row that tells the old one went missing.
  EXPECT_EQ(count_rows(), 2);
  auto rows = open_store().list_raw().value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].action_type, "audit_integrity");
  EXPECT_EQ(rows[0].payload["event"], "head_anchor_not_in_log");
  EXPECT_EQ(rows[0].payload["anchor_last_hash"], first.rolling_hash);
  EXPECT_EQ(rows[1].id, second.id);
  EXPECT_EQ(second.rolling_hash, compute_rolling_hash(rows[0].rolling_hash, second.id, second.timestamp_utc, "ship",
                                                      std::nullopt, R"({"n":2})", false));

  // Replaced by a copy made elsewhere (another inode): the next row lands in the copy.
  auto copy = home_ / "copy.db";
  std::filesystem::copy_file(db_path(), copy);
  std::filesystem::rename(copy, db_path());
  write(ActionType::Ship, {{"n", 3}});
  EXPECT_EQ(count_rows(), 3);
  auto store = open_store();
  EXPECT_TRUE(verify_chain(store).intact);
}

TEST_F(AuditTest, WindowAfterACursorSkipsUnknownAndUnreadableRowsButMovesPastThem) {
  LogCapture log;
  for (int i = 0; i < 250; ++i) write(ActionType::RouterInvoke, {{"i", i}});
  auto store = open_store();
  auto window = store.list_since_rowid(0).value();
  ASSERT_EQ(window.rows.size(), 200u);
  EXPECT_EQ(window.rows.front().first, 1);
  EXPECT_EQ(window.last_rowid, 200);
  EXPECT_EQ(window.rows[199].second.payload["i"], 199);
  auto rest = store.list_since_rowid(200).value();
  EXPECT_EQ(rest.rows.size(), 50u);
  EXPECT_EQ(rest.last_rowid, 250);
  auto none = store.list_since_rowid(250).value();
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.last_rowid, 250);
  EXPECT_EQ(store.count_model_calls_after(240).value(), 10u);

  tamper("UPDATE audit_log SET action_type = 'future_kind' WHERE rowid = 3;"
         "UPDATE audit_log SET payload = '{not json' WHERE rowid = 5;");
  log.take();
  auto damaged = store.list_since_rowid(0).value();
  EXPECT_EQ(damaged.rows.size(), 198u);
  EXPECT_EQ(damaged.last_rowid, 200);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[audit] skipping row ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" with unknown action_type 'future_kind' (written by a newer app version?)"));
  EXPECT_NE(lines[1].find("unreadable payload"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace velmoria::audit::testing
