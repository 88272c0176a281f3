// The snapshot and history readers read back what the writer wrote, and keep the absent rules.
#include <gtest/gtest.h>

#include "commands/crm/crm_history.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/crm/crm_records.h"

namespace velmoria::commands::crm {
namespace {

// Round-trip checks for the snapshot and history readers: a text is read into a record, written,
// read again, and the two records are compared. The written text is also parsed as plain JSON,
// because equal records can't show whether an absent key came out as null or was left out. This
// snapshot feeds the first test and mixes an accented letter, escaped quotes, explicit nulls and
// left-out keys.
constexpr const char* kFull = R"({"accounts":[{"norvEventRefs":[{"connection_id":"0f8fad5b-d9cb-469f-a165-70867728950e","client_event_id":"6ba7b810-9dad-11d1-80b4-000000000000"}],
 "recordHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","slug":"a","name":"Ácme","industry":"i","size":"smb","geo":"g",
 "preferredLanguage":"es","created":"c","nextActionOwner":"Ana","nextActionOwnerId":"u1","body":"line\nbreak \"quoted\""}],
 "contacts":[{"slug":"c","name":"C","sourceRoles":["x"],"created":"c","preferredLanguage":"en","body":"","account":"a"}],
 "deals":[{"slug":"d","name":"D","account":"a","contacts":["c"],"sku":"s","skuName":"S","stage":"Closed-Won","value":"0","currency":null,
 "probability":0.25,"source":"x","icp":"i","preferredLanguage":"en","created":"c","body":"","ownerId":"u1","origin":"referral",
 "stageHistory":[{"stage":"Lead"},{"at":"t","by":"u1","stage":"Closed-Won","status":"Won"}],"closeDatePushes":4294967295,"wonReason":"Price"}],
 "fetchedAt":"now","pipeline":[{"name":"Won","stage":"Closed-Won"}],"members":[{"id":"u1","name":null}],"viewerId":"u1",
 "closeReasons":{"won":["Price"],"lost":[]},"canEditPipeline":false,"viewerIsAdmin":true})";

TEST(CrmSnapshotRecord, ReadWriteReadIsStable) {
  auto first = read_snapshot_text(kFull);
  ASSERT_TRUE(first) << first.error().message;
  // Reading the text and passing the snapshot checks are separate steps, so the input must clear
  // both before its written form means anything.
  ASSERT_TRUE(snapshot_checks_pass(*first));
  const std::string written = snapshot_text(*first);
  auto second = read_snapshot_text(written);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, *first);
  // Equal records could still be written differently; comparing the texts pins down key order and
  // null handling too.
  EXPECT_EQ(snapshot_text(*second), written);
  // Absent optional keys: null or left out, record by record.
  const Json out = parse_json(written).value();
  // The contact in the input has neither of these keys, yet the first is written as null and the
  // second is left out.
  EXPECT_EQ(out["contacts"][0]["norvEventRefs"], nullptr);
  EXPECT_FALSE(out["contacts"][0].contains("nextActionOwnerId"));
  EXPECT_EQ(out["accounts"][0]["nextActionOwner"], "Ana");
  EXPECT_FALSE(out["deals"][0].contains("recordHash"));
  EXPECT_EQ(out["deals"][0]["lostReason"], nullptr);
  // The input entry holds a stage alone; the writer fills in the other three keys as null.
  EXPECT_EQ(out["deals"][0]["stageHistory"][0], (Json{{"at", nullptr}, {"by", nullptr}, {"stage", "Lead"}, {"status", nullptr}}));
  // 4294967295 is the largest unsigned 32-bit value, so a signed or narrower field would change
  // it.
  EXPECT_EQ(out["deals"][0]["closeDatePushes"], 4294967295u);
  EXPECT_EQ(out["canEditPipeline"], false);
}

TEST(CrmSnapshotRecord, AcceptsARecordAsTheArrayOfItsValues) {
  // Values are matched by position: at, by, stage, status. The second value therefore lands in by
  // and the third in stage.
  auto entry = read_stage_entry(runtime::parse_wire_json(R"([null, "u1", "Lead", null])").value());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->by, std::optional<std::string>("u1"));
  EXPECT_EQ(entry->stage, "Lead");
}

TEST(CrmHistoryRecord, ReadWriteReadIsStableAndKeepsTheAbsentRules) {
  constexpr const char* page = R"({"items":[{"id":"e","occurredAt":"t","summary":"s","body":"b","channel":null,"kind":"touch",
    "eventRef":{"connection_id":"c","client_event_id":"e"},"outsideText":"synced","x":1}],"total":1,"limit":50,"offset":0,
    "generation":"g","order":"o","outsideTextMarked":true})";
  auto first = read_history_page_text(page);
  ASSERT_TRUE(first) << first.error().message;
  std::string written;
  // The writer appends to the string it is given, so written has to start out empty.
  append_json_text(written, *first);
  auto second = read_history_page_text(written);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  const Json out = parse_json(written).value();
  EXPECT_EQ(out["nextOffset"], nullptr);
  EXPECT_EQ(out["items"][0]["channel"], nullptr);
  EXPECT_EQ(out["items"][0]["accountId"], nullptr);
  EXPECT_FALSE(out["items"][0].contains("outcome"));
  // The input item carried an unknown key x: the reader accepts it but does not keep it, so it is
  // gone after one round trip.
  EXPECT_FALSE(out["items"][0].contains("x"));
  EXPECT_FALSE(out.contains("clientOutsideText"));
}

}  // namespace
}  // namespace velmoria::commands::crm
