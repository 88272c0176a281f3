// Verification names the first row that breaks the chain, whatever was done to the database;
// export writes both documents exactly, CSV fields quoted so that no value can break a line.
#include <fstream>

#include "audit/chain.h"
#include "audit_fixture.h"

namespace velmoria::audit::testing {
namespace {

class ChainTest : public AuditTest {
 protected:
  // Five rows; answers their ids in log order.
  std::vector<std::string> five_rows() {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
      ids.push_back(write(ActionType::RouterInvoke, {{"n", i}, {"note", "row " + std::to_string(i)}},
                          i % 2 ? std::optional<std::string>("wf") : std::nullopt, i % 2 == 0)
                        .id);
      clock_->advance(1s);
    }
    return ids;
  }
  ChainReport verify() {
    auto store = open_store();
    return verify_chain(store);
  }
};

TEST_F(ChainTest, AnEmptyLogIsIntact) {
  auto report = verify();
  EXPECT_TRUE(report.intact);
  EXPECT_EQ(report.rows_checked, 0u);
}

TEST_F(ChainTest, EachKindOfDamageIsFoundAndNamed) {
  struct Case {
    const char* what;
    const char* sql;           // run with the triggers lifted; row ids are rowids 1..5
    std::uint64_t position;    // first broken row in log order
    int named_row;             // index into the original ids of the row the answer names
    const char* reason;        // part of the reason
  };
  const Case cases[] = {
      {"edited flag", "UPDATE audit_log SET user_confirmed = 1 - user_confirmed WHERE rowid = 3", 3, 2, "hash"},
      {"edited payload value", "UPDATE audit_log SET payload = '{\"n\":9,\"note\":\"row 1\"}' WHERE rowid = 2", 2, 1,
       "hash"},
      {"edited time", "UPDATE audit_log SET timestamp_utc = '2020-01-01T00:00:00Z' WHERE rowid = 4", 4, 3, "hash"},
      {"edited source", "UPDATE audit_log SET source_workflow = NULL WHERE rowid = 2", 2, 1, "hash"},
      {"deleted row", "DELETE FROM audit_log WHERE rowid = 2", 2, 2, "hash"},
      {"deleted first row", "DELETE FROM audit_log WHERE rowid = 1", 1, 1, "hash"},
      {"reordered row", "UPDATE audit_log SET rowid = 100 WHERE rowid = 2", 2, 2, "hash"},
      {"payload not JSON", "UPDATE audit_log SET payload = '{\"n\":' WHERE rowid = 5", 5, 4, "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(db_path());
    auto ids = five_rows();
    ASSERT_TRUE(verify().intact);
    tamper(c.sql);
    auto report = verify();
    EXPECT_FALSE(report.intact);
    ASSERT_TRUE(report.broken.has_value()) << report.describe();
    EXPECT_EQ(report.broken->position, c.position);
    EXPECT_EQ(report.broken->row_id, ids[c.named_row]);
    EXPECT_NE(report.broken->reason.find(c.reason), std::string::npos) << report.broken->reason;
    EXPECT_NE(report.describe().find(ids[c.named_row]), std::string::npos);
  }
}

TEST_F(ChainTest, RestoringAnEditedRowRestoresTheChain) {
  five_rows();
  tamper("UPDATE audit_log SET user_confirmed = 7 WHERE rowid = 3");  // any non-zero still means confirmed
  EXPECT_TRUE(verify().intact);
  tamper("UPDATE audit_log SET user_confirmed = 0 WHERE rowid = 3");
  EXPECT_FALSE(verify().intact);
  tamper("UPDATE audit_log SET user_confirmed = 1 WHERE rowid = 3");
  EXPECT_TRUE(verify().intact);
}

TEST_F(ChainTest, AnEquivalentRewriteOfThePayloadTextStillVerifies) {
  five_rows();
  tamper("UPDATE audit_log SET payload = '{ \"note\" : \"row 2\",\n \"n\" : 2 }' WHERE rowid = 3");
  auto report = verify();
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, 5u);
}

TEST_F(ChainTest, RemovingTheNewestRowsLeavesAnIntactChain) {
  five_rows();
  tamper("DELETE FROM audit_log WHERE rowid >= 4");
  auto report = verify();
  EXPECT_TRUE(report.intact);
  EXPECT_EQ(report.rows_checked, 3u);
}

TEST_F(ChainTest, ATruncatedDatabaseFileIsRefusedWhenOpened) {
  for (int i = 0; i < 400; ++i) write(ActionType::ShellExec, {{"cmd", std::string(150, 'c')}, {"i", i}});
  auto size = std::filesystem::file_size(db_path());
  ASSERT_GT(size, 16u * 4096);
  for (auto keep : {size / 2, size / 8, std::uintmax_t{4096 * 3}}) {
    std::filesystem::resize_file(db_path(), keep);
    auto store = AuditStore::open(db_path());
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
  log.take();

  auto store = open_store();
  auto json = export_audit_log(store, "json").value();
  EXPECT_EQ(Json::parse(json).size(), 1u);
  auto csv = export_audit_log(store, "csv").value();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[audit] skipping row 00000000-0000-4000-8000-000000000001 with unknown action_type 'time_travel' "
            "(written by a newer app version?)");
}

TEST_F(ChainTest, ExportDocuments) {
  auto store = open_store();
  EXPECT_EQ(export_audit_log(store, "json").value(), "[]");
  EXPECT_EQ(export_audit_log(store, "csv").value(),
            "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n");

  auto a = write(ActionType::FsRead, {{"path", "/w/x"}}, std::nullopt, true);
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
  EXPECT_EQ(csv, "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n" + a.id +
                     ",2026-01-02T03:04:05Z,fs_read,,true," + a.rolling_hash + "\n" + b.id +
                     ",2026-01-02T03:04:05Z,ship,\"release, \"\"final\"\"\nstep\",false," + b.rolling_hash + "\n");

  for (const char* format : {"JSON", "Csv", "xml", ""})
    EXPECT_EQ(export_audit_log(store, format).error(), std::string("unsupported format: ") + format);
}

TEST(CsvField, QuotesOnlyWhatNeedsQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"", ""},           {"a,b", "\"a,b\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"l1\nl2", "\"l1\nl2\""}, {"cr\r", "\"cr\r\""}, {"=SUM(A1)", "=SUM(A1)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_field(in), out) << in;
}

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
