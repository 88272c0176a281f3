// Verification names the first row that breaks the chain, whatever was done to the database;
// export writes both documents exactly, CSV fields quoted so that no value can break a line.
#include <fstream>

#include "audit/chain.h"
#include "audit_fixture.h"

namespace velmoria::audit::testing {
namespace {

// Each verify() opens a store of its own, so it reads what the database holds after tampering and
// keeps nothing from an earlier check.
class ChainTest : public AuditTest {
 protected:
  // Five rows; answers their ids in log order.
  std::vector<std::string> five_rows() {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
      // Odd i has the source "wf" and even i is confirmed. So rowid 2 (n = 1) has a source and no
      // confirmation, and rowid 3 (n = 2) is confirmed and has no source. The tampering cases
      // below rely on this: clearing the source of rowid 2 or the flag of rowid 3 is a real
      // change.
      ids.push_back(write(ActionType::RouterInvoke, {{"n", i}, {"note", "row " + std::to_string(i)}},
                          i % 2 ? std::optional<std::string>("wf") : std::nullopt, i % 2 == 0)
                        .id);
      // Gives every row its own second.
      clock_->advance(1s);
    }
    return ids;
  }
  ChainReport verify() {
    auto store = open_store();
    return verify_chain(store);
  }
  ChainReport verify(const VerifyRuns& runs) {
    auto store = open_store();
    return verify_chain(store, runs);
  }
};

// Ways of cutting a five-row log into runs: one run, runs that end inside it (so a run starts from
// the hash the run before it carried), a run per row by count or by size, checked on the reader's
// thread or on checkers.
const VerifyRuns kCuts[] = {
    {},
    {.rows = 2, .run_bytes = std::size_t{4} << 20, .checkers = 1},
    {.rows = 3, .run_bytes = std::size_t{4} << 20, .checkers = 3},
    {.rows = 1, .run_bytes = std::size_t{4} << 20, .checkers = 4},
    {.rows = 1024, .run_bytes = 1, .checkers = 2},
    {.rows = 2, .run_bytes = std::size_t{4} << 20, .checkers = 0},
};

std::string cut_name(const VerifyRuns& runs) {
  return "rows " + std::to_string(runs.rows) + ", bytes " + std::to_string(runs.run_bytes) + ", checkers " +
         std::to_string(runs.checkers);
}

TEST_F(ChainTest, AnEmptyLogIsIntact) {
  auto report = verify();
  EXPECT_TRUE(report.intact);
  EXPECT_EQ(report.rows_checked, 0u);
}

TEST_F(ChainTest, AnIntactLogVerifiesHoweverItIsCut) {
  for (int rows : {0, 1, 5}) {
    // A fresh folder for each size, since rows written to the same log would add up.
    use_data_folder("data-" + std::to_string(rows));
    for (int i = 0; i < rows; ++i) write(ActionType::FsRead, {{"i", i}}, i % 2 ? std::optional<std::string>("wf") : std::nullopt);
    for (const auto& cut : kCuts) {
      SCOPED_TRACE(cut_name(cut) + ", log of " + std::to_string(rows));
      auto report = verify(cut);
      EXPECT_TRUE(report.intact) << report.describe();
      EXPECT_EQ(report.rows_checked, static_cast<std::uint64_t>(rows));
      // The anchor records the head of the log, so a log without rows has none to be checked
      // against and is intact all the same.
      EXPECT_EQ(report.anchored, rows > 0);
    }
  }
}

TEST_F(ChainTest, AmongSeveralBadRowsTheFirstIsReportedWhicheverRunIsCheckedFirst) {
  for (int i = 0; i < 12; ++i) write(ActionType::FsRead, {{"i", i}});
  // Row 3's payload takes the long road (a million-element array to parse and rewrite), so the runs
  // after it are checked long before its own.
  tamper("UPDATE audit_log SET payload = '[ ' || replace(hex(zeroblob(1000000)), '00', '1, ') || '1]' WHERE rowid = 3;"
         "UPDATE audit_log SET user_confirmed = 1 WHERE rowid IN (7, 10)");
  // With two rows a run, row 3 opens the second run, while rows 7 and 10 fall in the fourth and
  // fifth. The large payload is about 3 MB, far below run_bytes, so the row count alone decides
  // the cuts.
  for (const VerifyRuns& cut : {VerifyRuns{.rows = 2, .run_bytes = std::size_t{64} << 20, .checkers = 4},
                                VerifyRuns{.rows = 1, .run_bytes = std::size_t{64} << 20, .checkers = 2}}) {
    SCOPED_TRACE(cut_name(cut));
    auto report = verify(cut);
    EXPECT_FALSE(report.intact);
    ASSERT_TRUE(report.broken) << report.describe();
    EXPECT_EQ(report.broken->position, 3u);
    EXPECT_EQ(report.broken->rowid, 3);
    // Counts the good rows ahead of the broken one: position 3 gives 2, even though later runs
    // were checked as well.
    EXPECT_EQ(report.rows_checked, 2u);
    EXPECT_NE(report.broken->reason.find("canonical"), std::string::npos) << report.broken->reason;
  }
}

// Every case gets a fresh log of five rows, which is verified, tampered with once and then
// verified under each cut. The answer must be the same wherever the runs end.
TEST_F(ChainTest, EveryTamperingIsFoundAndNamed) {
  // A forged newest row: chained correctly from row 4, so only the head anchor can tell.
  auto forge_newest = [&] {
    auto store = open_store();
    auto rows = store.list_raw().value();
    // The fields hashed here must equal those inserted below, down to the null source, the "{}"
    // payload and the false flag. A difference would be reported as a hash mismatch at the row,
    // and the anchor check would not be what is tested.
    std::string hash = compute_rolling_hash(rows[3].rolling_hash, "00000000-0000-4000-8000-00000000000f",
                                            rows[4].timestamp_utc, "router_invoke", std::nullopt, "{}", false);
    return "DELETE FROM audit_log WHERE rowid = 5; INSERT INTO audit_log (id, timestamp_utc, action_type, "
           "source_workflow, payload, user_confirmed, rolling_hash) VALUES ('00000000-0000-4000-8000-00000000000f', '" +
           rows[4].timestamp_utc + "', 'router_invoke', NULL, '{}', 0, '" + hash + "')";
  };
  // position counts the rows as they now stand, so it can differ from the original number of the
  // row named. With rowid 2 deleted, position 2 holds the original third row, ids[2], whose hash
  // was chained from the missing one. With rowids 3 to 5 deleted, two intact rows are left and the
  // break is at position 3, where there is no row to name.
  struct Case {
    const char* what;
    std::string sql;           // run with the triggers lifted; rows are rowids 1..5; empty: forge
    std::uint64_t position;    // first broken row in log order; one past the rows left when the end is gone
    int named_row;             // index into the original ids of the row the answer names; -1: none
    const char* reason;        // part of the reason
  };
  // Several cases keep what a lenient reader would see. 7 is as true as 1, the last "n" of the
  // duplicated key is the original 2, and a reader that stops at the NUL gets the old payload. The
  // stored number, text and storage type must therefore be checked themselves. Moving rowid 2 to
  // 100 puts that row last, so the original third row is the first to fail. The changed id has
  // named_row -1 because it no longer equals the one first answered.
  const Case cases[] = {
      {"edited flag", "UPDATE audit_log SET user_confirmed = 1 - user_confirmed WHERE rowid = 3", 3, 2, "hash"},
      {"flag set to another true value", "UPDATE audit_log SET user_confirmed = 7 WHERE rowid = 3", 3, 2,
       "user_confirmed"},
      {"edited payload value", "UPDATE audit_log SET payload = '{\"n\":9,\"note\":\"row 1\"}' WHERE rowid = 2", 2, 1,
       "hash"},
      {"edited time", "UPDATE audit_log SET timestamp_utc = '2020-01-01T00:00:00Z' WHERE rowid = 4", 4, 3, "hash"},
      {"edited source", "UPDATE audit_log SET source_workflow = NULL WHERE rowid = 2", 2, 1, "hash"},
      {"deleted row", "DELETE FROM audit_log WHERE rowid = 2", 2, 2, "hash"},
      {"deleted first row", "DELETE FROM audit_log WHERE rowid = 1", 1, 1, "hash"},
      {"reordered row", "UPDATE audit_log SET rowid = 100 WHERE rowid = 2", 2, 2, "hash"},
      {"payload not JSON", "UPDATE audit_log SET payload = '{\"n\":' WHERE rowid = 5", 5, 4, "not valid JSON"},
      {"deleted newest row", "DELETE FROM audit_log WHERE rowid = 5", 5, -1, "anchor"},
      {"deleted newest three rows", "DELETE FROM audit_log WHERE rowid >= 3", 3, -1, "anchor"},
      {"deleted every row", "DELETE FROM audit_log", 1, -1, "anchor"},
      {"newest row replaced by a forged one", "", 5, -1, "anchor"},  // forge_newest() writes the SQL
      {"NUL and text appended to a payload",
       "UPDATE audit_log SET payload = payload || char(0) || 'garbage' WHERE rowid = 3", 3, 2, "payload"},
      {"NUL and text appended to an id", "UPDATE audit_log SET id = id || char(0) || 'x' WHERE rowid = 4", 4, -1,
       "hash"},
      {"duplicated key in a payload", "UPDATE audit_log SET payload = '{\"n\":7,\"n\":2,\"note\":\"row 2\"}' WHERE rowid = 3",
       3, 2, "payload"},
      {"payload rewritten with other spacing and key order",
       "UPDATE audit_log SET payload = '{ \"note\" : \"row 2\",\n \"n\" : 2 }' WHERE rowid = 3", 3, 2, "payload"},
      {"payload stored as a blob of the same bytes", "UPDATE audit_log SET payload = CAST(payload AS BLOB) WHERE rowid = 3",
       3, 2, "stored as"},
  };
  int fresh = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_data_folder("data-" + std::to_string(++fresh));
    auto ids = five_rows();
    // Proves the log was good before the change, so a break found afterwards comes from the
    // tampering.
    ASSERT_TRUE(verify().intact);
    // The forged SQL is built only now because it needs the time and hash of rows just written to
    // this folder.
    tamper(c.sql.empty() ? forge_newest() : c.sql);
    for (const auto& cut : kCuts) {
      SCOPED_TRACE(cut_name(cut));
      auto report = verify(cut);
      EXPECT_FALSE(report.intact);
      // Records the failure and goes on, where an ASSERT would end the whole test. The continue
      // also keeps the lines below from reading a broken row that is not there.
      if (!report.broken) {
        ADD_FAILURE() << "not found: " << report.describe();
        continue;
      }
      EXPECT_EQ(report.broken->position, c.position) << report.describe();
      if (c.named_row >= 0) {
        EXPECT_EQ(report.broken->row_id, ids[c.named_row]);
        EXPECT_NE(report.describe().find(ids[c.named_row]), std::string::npos);
      }
      EXPECT_NE(report.broken->reason.find(c.reason), std::string::npos) << report.broken->reason;
    }
  }
}

// Rowid 3 was written with n = 2 and so confirmed: 0 breaks it and 1 puts back the original value.
// The verdict depends on the contents alone, and a failed check leaves no mark behind.
TEST_F(ChainTest, RestoringAnEditedRowRestoresTheChain) {
  five_rows();
  tamper("UPDATE audit_log SET user_confirmed = 0 WHERE rowid = 3");
  EXPECT_FALSE(verify().intact);
  tamper("UPDATE audit_log SET user_confirmed = 1 WHERE rowid = 3");
  EXPECT_TRUE(verify().intact);
}

TEST_F(ChainTest, ATruncatedDatabaseFileIsRefusedWhenOpened) {
  // Truncated at rest: written on a connection of its own, closed since (which moves the rows from
  // the write-ahead log into the file and removes the log), as when the application has quit.
  {
    auto store = open_store();
    for (int i = 0; i < 400; ++i)
      ASSERT_TRUE(store.append(*clock_, ActionType::ShellExec, std::nullopt, {{"cmd", std::string(150, 'c')}, {"i", i}},
                               false));
  }
  // With no write-ahead log left, all the rows are in the main file, and SQLite has no second copy
  // from which to make up for the pages cut off.
  ASSERT_FALSE(std::filesystem::exists(db_path().string() + "-wal"));
  auto size = std::filesystem::file_size(db_path());
  // Over sixteen pages of 4096 bytes, so each size kept below, three pages included, is smaller
  // than the file as written.
  ASSERT_GT(size, 16u * 4096);
  for (auto keep : {size / 2, size / 8, std::uintmax_t{4096 * 3}}) {
    std::filesystem::resize_file(db_path(), keep);
    auto store = AuditStore::open(db_path());
    // The refusal comes from open() itself, so no store is handed out to be verified or written
    // to.
    ASSERT_FALSE(store.has_value()) << keep;
    EXPECT_EQ(store.error().display(), "sqlite: database disk image is malformed");
  }
}

TEST_F(ChainTest, ARowOfAnUnknownTypeIsVerifiedButLeftOutOfExports) {
  LogCapture log;
  auto first = write(ActionType::Ship, {{"v", 1}});
  // A row a newer version wrote, chained correctly.
  std::string hash = compute_rolling_hash(first.rolling_hash, "00000000-0000-4000-8000-000000000001",
                                          "2026-01-02T03:04:06Z", "time_travel", std::nullopt, "{}", false);
  tamper("INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, "
         "rolling_hash) VALUES ('00000000-0000-4000-8000-000000000001', '2026-01-02T03:04:06Z', 'time_travel', NULL, "
         "'{}', 0, '" + hash + "')");
  EXPECT_TRUE(verify().intact);
  // Drops whatever was logged so far, so the count below covers the two exports alone.
  log.take();

  auto store = open_store();
  auto json = export_audit_log(store, "json").value();
  EXPECT_EQ(Json::parse(json).size(), 1u);
  auto csv = export_audit_log(store, "csv").value();
  // One newline ends the header and one the known row; the skipped row leaves no blank line.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
  auto lines = log.take();
  // One line from each export, JSON and CSV, for the same skipped row.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[audit] skipping row 00000000-0000-4000-8000-000000000001 with unknown action_type 'time_travel' "
            "(written by a newer app version?)");
}

TEST_F(ChainTest, ExportDocuments) {
  auto store = open_store();
  // An empty log still gives a complete document in either format: an empty array, or the header
  // line alone.
  EXPECT_EQ(export_audit_log(store, "json").value(), "[]");
  EXPECT_EQ(export_audit_log(store, "csv").value(),
            "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n");

  auto a = write(ActionType::FsRead, {{"path", "/w/x"}}, std::nullopt, true);
  // The source holds a comma, quotes and a newline, so both formats have to escape it, and the
  // payload is an array, since a payload need not be an object.
  auto b = write(ActionType::Ship, Json::array({1, 2}), "release, \"final\"\nstep", false);
  auto json = export_audit_log(store, "json").value();
  EXPECT_EQ(json, "[{\"id\":\"" + a.id +
                      "\",\"timestamp_utc\":\"2026-01-02T03:04:05Z\",\"action_type\":\"fs_read\",\"source_workflow\":"
                      "null,\"payload\":{\"path\":\"/w/x\"},\"user_confirmed\":true,\"rolling_hash\":\"" +
                      a.rolling_hash + "\"},{\"id\":\"" + b.id +
                      "\",\"timestamp_utc\":\"2026-01-02T03:04:05Z\",\"action_type\":\"ship\",\"source_workflow\":"
                      "\"release, \\\"final\\\"\\nstep\",\"payload\":[1,2],\"user_confirmed\":false,"
                      "\"rolling_hash\":\"" +
                      b.rolling_hash + "\"}]");

  auto csv = export_audit_log(store, "csv").value();
  // CSV has no payload column. A null source becomes an empty field, and the newline inside the
  // quoted source stays as it is, so this row covers two lines of text but is one record.
  EXPECT_EQ(csv, "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n" + a.id +
                     ",2026-01-02T03:04:05Z,fs_read,,true," + a.rolling_hash + "\n" + b.id +
                     ",2026-01-02T03:04:05Z,ship,\"release, \"\"final\"\"\nstep\",false," + b.rolling_hash + "\n");

  // Format names are matched exactly, in lower case, and the error repeats the name as given, even
  // when it is empty.
  for (const char* format : {"JSON", "Csv", "xml", ""})
    EXPECT_EQ(export_audit_log(store, format).error(), std::string("unsupported format: ") + format);
}

TEST(CsvField, QuotesOnlyWhatNeedsQuoting) {
  // A comma, a quote, a line feed or a carriage return brings the quotes, and quotes inside are
  // doubled: say "hi" becomes "say ""hi""". Other text, the empty one included, passes unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"", ""},           {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"l1\nl2", "\"l1\nl2\""}, {"cr\r", "\"cr\r\""}, {"=SUM(A1)", "=SUM(A1)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_field(in), out) << in;
}

// Unlike a row of unknown type, which is skipped, one payload that is not JSON fails the whole
// export, so no document comes out with a row silently left out.
TEST_F(ChainTest, AnUnreadablePayloadFailsTheExportListing) {
  five_rows();
  tamper("UPDATE audit_log SET payload = 'nope' WHERE rowid = 2");
  auto store = open_store();
  auto r = export_audit_log(store, "json");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("list: sqlite: ")) << r.error();
}

}  // namespace
}  // namespace velmoria::audit::testing
